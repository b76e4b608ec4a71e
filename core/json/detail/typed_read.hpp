// The bodies of typed_read.hpp.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/text/quote.hpp"

namespace plivor::json {
namespace detail {

// "expected `a`", "expected `a` or `b`", "expected one of `a`, `b`, `c`", or `none`.
std::string expected_names(const std::vector<std::string_view>& names, std::string_view none);
// Given the signedness and byte size of the target type; read_integer puts the result after
// "expected" in its messages.
std::string integer_name(bool is_signed, std::size_t bytes);

// Checks the range in 64 bits before narrowing, so the final cast never changes the value. A
// floating node is an invalid type here even if its value is whole.
template <class I>
std::expected<I, Error> read_integer(const Node& node) {
  const std::string name = integer_name(std::is_signed_v<I>, sizeof(I));
  // Only for the two integer kinds, since it reads the number back through the accessor for the
  // node's kind.
  auto out_of_range = [&] {
    const std::string n = node.kind() == Node::Kind::integer ? std::to_string(node.integer())
                                                             : std::to_string(node.unsigned_integer());
    return std::unexpected(node.error("invalid value: integer `" + n + "`, expected " + name));
  };
  if (node.kind() == Node::Kind::integer) {
    const std::int64_t v = node.integer();
    if constexpr (std::is_signed_v<I>) {
      if (v < std::numeric_limits<I>::min() || v > std::numeric_limits<I>::max()) return out_of_range();
    } else {
      // The sign test has to come first: -1 cast to uint64_t is 18446744073709551615, which would
      // pass the maximum check for a 64-bit I.
      if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<I>::max()) return out_of_range();
    }
    return static_cast<I>(v);
  }
  if (node.kind() == Node::Kind::unsigned_integer) {
    const std::uint64_t v = node.unsigned_integer();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) return out_of_range();
    return static_cast<I>(v);
  }
  return std::unexpected(node.invalid_type(name));
}

// The caller passes make_error, so the same text can be placed at a string value or at an object
// key.
template <class E>
Error unknown_variant(std::string_view name, auto make_error) {
  return make_error("unknown variant `" + text::escaped(name) + "`, " +
                    expected_names(enum_names<E>(), "there are no variants"));
}

// An enumeration is its name ("flat") or a one-member object naming it with null ({"flat": null}).
template <class E>
std::expected<E, Error> read_enum(const Node& node) {
  if (node.kind() == Node::Kind::string) {
    if (auto v = enum_from_name<E>(node.string())) return *v;
    return std::unexpected(unknown_variant<E>(node.string(), [&](std::string m) { return node.error(std::move(m)); }));
  }
  if (node.kind() == Node::Kind::object) {
    const auto members = node.members();
    if (members.empty()) return std::unexpected(node.error_at_end("expected value"));
    // The first member is judged fully before the count is checked: {"flat": 1, "x": null} reports
    // the 1 as an invalid type, not the extra member.
    const auto& member = members.front();
    const auto v = enum_from_name<E>(member.key);
    if (!v) {
      return std::unexpected(unknown_variant<E>(member.key, [&](std::string m) { return member.key_error(std::move(m)); }));
    }
    if (!member.value.is_null()) return std::unexpected(member.value.invalid_type("unit"));
    // Placed at the end of the first member's value, where a single-member object should have
    // closed.
    if (members.size() > 1) return std::unexpected(member.value.error_at_end("expected value"));
    return *v;
  }
  return std::unexpected(node.error_at_start("expected value"));
}

}  // namespace detail

// Picks the reader at compile time, first match wins. A Codec therefore overrides a record or enum
// declaration, and bool must come before the integral branch because C++ counts it as an integral
// type.
template <class T>
std::expected<T, Error> read(const Node& node) {
  if constexpr (detail::has_codec<T>) {
    return Codec<T>::read(node);
  } else if constexpr (detail::has_record<T>) {
    return RecordOf<T>::record().read(node);
  } else if constexpr (detail::has_enum_names<T>) {
    return detail::read_enum<T>(node);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (node.kind() != Node::Kind::boolean) return std::unexpected(node.invalid_type("a boolean"));
    return node.boolean();
  } else if constexpr (std::is_integral_v<T>) {
    return detail::read_integer<T>(node);
  } else if constexpr (std::is_floating_point_v<T>) {
    // Integer nodes count as numbers too, so 3 reads as 3.0.
    if (!node.is_number()) return std::unexpected(node.invalid_type(sizeof(T) == 4 ? "f32" : "f64"));
    return static_cast<T>(node.floating());
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (node.kind() != Node::Kind::string) return std::unexpected(node.invalid_type("a string"));
    return node.string();
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return node.to_value();
  } else if constexpr (detail::is_optional<T>::value) {
    // Null gives an empty optional; any other value must read as the inner type, and its error is
    // passed on unchanged.
    if (node.is_null()) return T{};
    auto v = read<typename T::value_type>(node);
    if (!v) return std::unexpected(std::move(v.error()));
    return T(std::move(*v));
  } else if constexpr (detail::is_vector<T>::value) {
    if (node.kind() != Node::Kind::array) return std::unexpected(node.invalid_type("a sequence"));
    T out;
    const auto elements = node.elements();
    out.reserve(elements.size());
    for (const auto& element : elements) {
      // The first bad element ends the read, and the elements gathered so far are discarded.
      auto v = read<typename T::value_type>(element);
      if (!v) return std::unexpected(std::move(v.error()));
      out.push_back(std::move(*v));
    }
    return out;
  } else if constexpr (detail::is_map<T>::value) {
    if (node.kind() != Node::Kind::object) return std::unexpected(node.invalid_type("a map"));
    T out;
    for (const auto& member : node.members()) {
      auto v = read<typename T::mapped_type>(member.value);
      if (!v) return std::unexpected(std::move(v.error()));
      // Overwrites on a repeated key, so the last value stays, unlike a record, which rejects a
      // repeated declared field.
      out.insert_or_assign(std::string(member.key), std::move(*v));
    }
    return out;
  } else {
    static_assert(sizeof(T) == 0, "no JSON reader for this type: declare RecordOf, EnumNames or Codec");
  }
}

// Entry 0 is the root value. The Nodes point into doc, which is local, so the result must not keep
// a Node or a view taken from one.
template <class T>
std::expected<T, Error> from_text(std::string_view text) {
  auto doc = parse_document(text);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return read<T>(Node(*doc, 0));
}

// Goes through the same readers as from_text, but the errors carry no position because there is no
// text behind the value.
template <class T>
std::expected<T, Error> from_value(const nlohmann::json& value) {
  return read<T>(Node(value));
}

}  // namespace plivor::json
