// What a type declares to be read and written as JSON: the names of an enumeration, the record
// of a structure, or a codec of its own. typed_read.hpp, typed_write.hpp and typed_schema.hpp
// turn these declarations into readers, writers and schemas; record.hpp declares records.
#pragma once

#include <concepts>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/error.hpp"
#include "core/json/node.hpp"

namespace plivor::json {

// Specialise for an enumeration: the value names, declared once.
//   template <> struct EnumNames<Position> {
//     static constexpr std::array<std::pair<Position, std::string_view>, 2> values{{
//         {Position::top, "top"}, {Position::bottom, "bottom"}}};
//   };
// For its schema it may also hold `name` (the `$defs` key; the C++ name otherwise),
// `description`, and `texts`, one text per value in the order of `values` (empty for none).
template <class E>
struct EnumNames;

// Specialise for a record: `static const Record<T>& record();` (see record.hpp).
template <class T>
struct RecordOf;

// Specialise for a type of your own that is neither a record nor an enumeration:
//   static std::expected<T, Error> read(const Node&);  static nlohmann::ordered_json write(const T&);
template <class T>
struct Codec;

using Status = std::expected<void, Error>;

namespace detail {

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_map : std::false_type {};
template <class T, class C, class A>
struct is_map<std::map<std::string, T, C, A>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
concept has_codec = requires(const Node& n, const T& v) {
  { Codec<T>::read(n) } -> std::same_as<std::expected<T, Error>>;
  { Codec<T>::write(v) } -> std::same_as<nlohmann::ordered_json>;
};
template <class T>
concept has_enum_names = requires { EnumNames<T>::values; };
template <class T>
concept has_record = requires { RecordOf<T>::record(); };

template <class E>
std::vector<std::string_view> enum_names() {
  std::vector<std::string_view> names;
  for (const auto& [value, name] : EnumNames<E>::values) names.push_back(name);
  return names;
}

template <class E>
std::optional<E> enum_from_name(std::string_view name) {
  for (const auto& [value, n] : EnumNames<E>::values) {
    if (n == name) return value;
  }
  return std::nullopt;
}

}  // namespace detail

// The name of an enumeration value (empty for a value without a name).
template <class E>
  requires detail::has_enum_names<E>
std::string_view enum_name(E value) {
  for (const auto& [v, name] : EnumNames<E>::values) {
    if (v == value) return name;
  }
  return {};
}

template <class E>
  requires detail::has_enum_names<E>
std::optional<E> enum_from_name(std::string_view name) {
  return detail::enum_from_name<E>(name);
}

}  // namespace plivor::json
