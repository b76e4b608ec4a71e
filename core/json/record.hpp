// Typed reading and writing: declare a record once, read it from text (errors with positions)
// or from a parsed value (the same errors without), and write it back in declaration order.
// See README.md for a worked example.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/error.hpp"
#include "core/json/node.hpp"
#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace plivor::json {

// Specialise for an enumeration: the value names, declared once.
//   template <> struct EnumNames<Position> {
//     static constexpr std::array<std::pair<Position, std::string_view>, 2> values{{
//         {Position::top, "top"}, {Position::bottom, "bottom"}}};
//   };
template <class E>
struct EnumNames;

// Specialise for a record: `static const Record<T>& record();` (see Record below).
template <class T>
struct RecordOf;

// Specialise for a type of your own that is neither a record nor an enumeration:
//   static std::expected<T, Error> read(const Node&);  static nlohmann::ordered_json write(const T&);
template <class T>
struct Codec;

using Status = std::expected<void, Error>;

template <class T>
std::expected<T, Error> read(const Node& node);
template <class T>
nlohmann::ordered_json to_ordered(const T& value);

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

// "expected `a`", "expected `a` or `b`", "expected one of `a`, `b`, `c`", or `none`.
std::string expected_names(const std::vector<std::string_view>& names, std::string_view none);
std::string integer_name(bool is_signed, std::size_t bytes);
nlohmann::ordered_json to_ordered_value(const nlohmann::json& value);

template <class I>
std::expected<I, Error> read_integer(const Node& node) {
  const std::string name = integer_name(std::is_signed_v<I>, sizeof(I));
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

template <class E>
Error unknown_variant(std::string_view name, auto make_error) {
  return make_error("unknown variant `" + std::string(name) + "`, " +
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
    const auto& member = members.front();
    const auto v = enum_from_name<E>(member.key);
    if (!v) {
      return std::unexpected(unknown_variant<E>(member.key, [&](std::string m) { return member.key_error(std::move(m)); }));
    }
    if (!member.value.is_null()) return std::unexpected(member.value.invalid_type("unit"));
    if (members.size() > 1) return std::unexpected(member.value.error_at_end("expected value"));
    return *v;
  }
  return std::unexpected(node.error_at_start("expected value"));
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

// What a record does with keys it does not declare.
enum class Unknown { deny, ignore, collect };
// Whether a JSON null counts as absent for an optional member, or is read as a value (so a null
// where a string is expected is a type error).
enum class Null { absent, value };

struct FieldOptions {
  Null null = Null::absent;
  // Replaces the expected part of a type error of this member ("expected a plugin id").
  std::string expected{};
  // Write an empty std::optional as null instead of leaving the member out.
  bool write_null = false;
};

template <class T>
class Record {
 public:
  using Reader = std::function<Status(T&, const Node&)>;
  using Writer = std::function<void(const T&, nlohmann::ordered_json&)>;

  explicit Record(std::string name) : name_(std::move(name)) {}

  // Absent is "missing field `key`"; null is read as a value.
  template <class M>
  Record& required(std::string_view key, M T::*member, FieldOptions options = {}) {
    options.null = Null::value;
    return add(key, true, member, options, {});
  }
  // Absent (or null, unless options.null is Null::value) keeps the member's initial value.
  template <class M>
  Record& optional(std::string_view key, M T::*member, FieldOptions options = {}) {
    return add(key, false, member, options, {});
  }
  // Absent (or null) sets `fallback`.
  template <class M>
  Record& optional(std::string_view key, M T::*member, M fallback, FieldOptions options = {}) {
    return add(key, false, member, options, [member, fallback](T& out) { out.*member = fallback; });
  }
  // A member read by a function of its own (lenient reading, diagnostics into the record...).
  // `write` may be empty: the member is then not written.
  Record& custom(std::string_view key, Reader read, Writer write = {}, bool is_required = false,
                 FieldOptions options = {}) {
    fields_.push_back(Field{std::string(key), is_required, options, std::move(read), std::move(write), {}});
    return *this;
  }

  Record& deny_unknown() {
    unknown_ = Unknown::deny;
    return *this;
  }
  Record& ignore_unknown() {
    unknown_ = Unknown::ignore;
    return *this;
  }
  // Unknown keys go into `extra` (a repeated unknown key keeps its last value) and are written
  // after the declared members.
  Record& collect_unknown(std::map<std::string, nlohmann::json> T::*extra) {
    unknown_ = Unknown::collect;
    extra_ = extra;
    return *this;
  }

  const std::string& name() const { return name_; }

  std::expected<T, Error> read(const Node& node) const {
    if (node.kind() != Node::Kind::object) return std::unexpected(node.invalid_type("struct " + name_));
    T out{};
    std::vector<bool> seen(fields_.size(), false);
    for (const auto& member : node.members()) {
      std::size_t index = 0;
      while (index < fields_.size() && fields_[index].key != member.key) ++index;
      if (index == fields_.size()) {
        switch (unknown_) {
          case Unknown::deny:
            return std::unexpected(member.key_error("unknown field `" + std::string(member.key) + "`, " +
                                                    expected_names("there are no fields")));
          case Unknown::ignore:
            break;
          case Unknown::collect:
            (out.*extra_)[std::string(member.key)] = member.value.to_value();
            break;
        }
        continue;
      }
      const Field& field = fields_[index];
      if (seen[index]) return std::unexpected(member.key_error("duplicate field `" + field.key + "`"));
      seen[index] = true;
      if (member.value.is_null() && field.options.null == Null::absent && !field.required) {
        if (field.absent) field.absent(out);
        continue;
      }
      if (auto status = field.read(out, member.value); !status) {
        return std::unexpected(with_expected(std::move(status.error()), field.options.expected));
      }
    }
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (seen[i]) continue;
      if (fields_[i].required) return std::unexpected(node.error_at_end("missing field `" + fields_[i].key + "`"));
      if (fields_[i].absent) fields_[i].absent(out);
    }
    return out;
  }

  nlohmann::ordered_json write(const T& value) const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& field : fields_) {
      if (field.write) field.write(value, out);
    }
    if (extra_ != nullptr) {
      // Only the declared members can clash with an extra key: look among those, never among
      // the extras already written.
      const std::size_t declared = out.size();
      const auto& items = out.get_ref<const nlohmann::ordered_json::object_t&>();
      for (const auto& [key, v] : value.*extra_) {
        const auto clash = std::find_if(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(declared),
                                        [&](const auto& item) { return item.first == key; });
        if (clash == items.begin() + static_cast<std::ptrdiff_t>(declared)) {
          append_new_member(out, key, detail::to_ordered_value(v));
        }
      }
    }
    return out;
  }

 private:
  struct Field {
    std::string key;
    bool required = false;
    FieldOptions options;
    Reader read;
    Writer write;
    std::function<void(T&)> absent;
  };

  template <class M>
  Record& add(std::string_view key, bool is_required, M T::*member, const FieldOptions& options,
              std::function<void(T&)> absent) {
    std::string name(key);
    Reader reader = [member](T& out, const Node& node) -> Status {
      auto v = json::read<M>(node);
      if (!v) return std::unexpected(std::move(v.error()));
      out.*member = std::move(*v);
      return {};
    };
    Writer writer = [member, name, write_null = options.write_null](const T& in, nlohmann::ordered_json& out) {
      if constexpr (detail::is_optional<M>::value) {
        if (!(in.*member).has_value() && !write_null) return;
      } else {
        (void)write_null;
      }
      out[name] = json::to_ordered(in.*member);
    };
    fields_.push_back(Field{std::move(name), is_required, options, std::move(reader), std::move(writer), std::move(absent)});
    return *this;
  }

  std::string expected_names(std::string_view none) const {
    std::vector<std::string_view> names;
    for (const auto& f : fields_) names.push_back(f.key);
    return detail::expected_names(names, none);
  }

  static Error with_expected(Error error, const std::string& expected) {
    if (expected.empty() || !error.message().starts_with("invalid type: ")) return error;
    const auto at = error.message().rfind(", expected ");
    if (at == std::string::npos) return error;
    return Error(error.message().substr(0, at) + ", expected " + expected, error.position());
  }

  std::string name_;
  std::vector<Field> fields_;
  Unknown unknown_ = Unknown::deny;
  std::map<std::string, nlohmann::json> T::*extra_ = nullptr;
};

// Reads a T from a node: bool, integers of every width, float, double, std::string,
// nlohmann::json (free-form), std::vector, std::map<std::string, _> (kept-last),
// std::optional (null is empty), enumerations (EnumNames), records (RecordOf), Codec types.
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
    if (!node.is_number()) return std::unexpected(node.invalid_type(sizeof(T) == 4 ? "f32" : "f64"));
    return static_cast<T>(node.floating());
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (node.kind() != Node::Kind::string) return std::unexpected(node.invalid_type("a string"));
    return node.string();
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return node.to_value();
  } else if constexpr (detail::is_optional<T>::value) {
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
      out.insert_or_assign(std::string(member.key), std::move(*v));
    }
    return out;
  } else {
    static_assert(sizeof(T) == 0, "no JSON reader for this type: declare RecordOf, EnumNames or Codec");
  }
}

// The value in declaration order (records), names (enumerations), or its plain JSON form.
template <class T>
nlohmann::ordered_json to_ordered(const T& value) {
  if constexpr (detail::has_codec<T>) {
    return Codec<T>::write(value);
  } else if constexpr (detail::has_record<T>) {
    return RecordOf<T>::record().write(value);
  } else if constexpr (detail::has_enum_names<T>) {
    return std::string(enum_name(value));
  } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>) {
    return value;
  } else if constexpr (std::is_integral_v<T>) {
    if constexpr (std::is_signed_v<T>) {
      return static_cast<std::int64_t>(value);
    } else {
      return static_cast<std::uint64_t>(value);
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<double>(value);
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return detail::to_ordered_value(value);
  } else if constexpr (detail::is_optional<T>::value) {
    if (!value) return nullptr;
    return to_ordered(*value);
  } else if constexpr (detail::is_vector<T>::value) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& element : value) out.push_back(to_ordered(element));
    return out;
  } else if constexpr (detail::is_map<T>::value) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [key, v] : value) append_new_member(out, key, to_ordered(v));
    return out;
  } else {
    static_assert(sizeof(T) == 0, "no JSON writer for this type: declare RecordOf, EnumNames or Codec");
  }
}

// Reads a T from text: syntax errors and typed errors alike carry " at line L column C".
template <class T>
std::expected<T, Error> from_text(std::string_view text) {
  auto doc = parse_document(text);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return read<T>(Node(*doc, 0));
}

// Reads a T from a parsed value: the same messages, without positions.
template <class T>
std::expected<T, Error> from_value(const nlohmann::json& value) {
  return read<T>(Node(value));
}

// The three text forms of a typed value.
template <class T>
std::string file_text(const T& value) {
  return to_file_text(to_ordered(value));
}
template <class T>
std::string compact_text(const T& value) {
  return to_compact(to_ordered(value));
}
template <class T>
std::string value_text(const T& value) {
  return to_value_text(to_ordered(value));
}

}  // namespace plivor::json
