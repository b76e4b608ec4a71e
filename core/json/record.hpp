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
#include <typeinfo>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/error.hpp"
#include "core/json/node.hpp"
#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "core/schema/generator.hpp"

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
// The schema form of a T: records and enumerations are defined in the generator's `$defs` and
// referenced; everything else is written inline. `format` names the integer type word where
// C++ cannot ("uint" for a size, which is a uint64 here).
template <class T>
nlohmann::json schema_form(schema::Generator& generator, std::string_view format = {});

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
// The full C++ name of a type ("plivor::mcp::AckResult"), and its last component.
std::string demangle(const char* mangled);
std::string last_component(std::string_view full_name);
nlohmann::json integer_form(bool is_signed, std::size_t bytes, std::string_view format);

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

// How a member's default shows. `automatic`: a member read by `optional` that is not a
// std::optional gets the `default` keyword (the record's default through its writer); others
// none. `keyword` always writes it; `omitted` writes none and the writer leaves the member out
// while it holds its default; `none` writes none.
enum class SchemaDefault { automatic, keyword, omitted, none };

struct FieldOptions {
  Null null = Null::absent;
  // Replaces the expected part of a type error of this member ("expected a plugin id").
  std::string expected{};
  // Write an empty std::optional as null instead of leaving the member out.
  bool write_null = false;
  // Schema: the member's text; a form in place of its type's (a shared field schema); the
  // validation keywords ({"maxLength": 64}), written where the form's type admits them; the
  // integer type word C++ cannot tell ("uint").
  std::string description{};
  nlohmann::json schema{};
  nlohmann::json keywords{};
  std::string format{};
  SchemaDefault schema_default = SchemaDefault::automatic;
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
  // Its schema is `options.schema` (a free value `{}` when none is given).
  Record& custom(std::string_view key, Reader read, Writer write = {}, bool is_required = false,
                 FieldOptions options = {}) {
    Field field;
    field.key = std::string(key);
    field.required = is_required;
    field.options = std::move(options);
    field.read = std::move(read);
    field.write = std::move(write);
    field.schema_required = is_required;
    fields_.push_back(std::move(field));
    return *this;
  }

  // The record's text, and its `$defs` key when that differs from the name in its errors.
  Record& describe(std::string text) {
    description_ = std::move(text);
    return *this;
  }
  Record& schema_name(std::string name) {
    schema_name_ = std::move(name);
    return *this;
  }

  Record& deny_unknown() {
    unknown_ = Unknown::deny;
    return *this;
  }
  // Also read an array holding the members by position, in declaration order; members left
  // off the end are absent.
  Record& accept_sequence() {
    sequence_ = true;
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
  // The declared member names in declaration order; with `only_required`, those a reader must
  // find.
  std::vector<std::string_view> keys(bool only_required = false) const {
    std::vector<std::string_view> out;
    for (const auto& field : fields_) {
      if (!only_required || field.required) out.push_back(field.key);
    }
    return out;
  }
  const std::string& schema_name() const { return schema_name_.empty() ? name_ : schema_name_; }
  const std::string& description() const { return description_; }

  // The record's schema object: `type` "object", `additionalProperties` false when unknown
  // keys are refused, `properties` and `required` when not empty, its description.
  nlohmann::json schema_body(schema::Generator& generator) const {
    nlohmann::json out{{"type", "object"}};
    if (unknown_ == Unknown::deny) out["additionalProperties"] = false;
    nlohmann::json properties = nlohmann::json::object();
    nlohmann::json required = nlohmann::json::array();
    for (const auto& field : fields_) {
      nlohmann::json form = field.form ? field.form(generator) : nlohmann::json::object();
      if (!field.options.schema.is_null()) form = field.options.schema;
      if (field.nullable) form = schema::nullable(std::move(form));
      if (!field.options.description.empty()) form["description"] = field.options.description;
      if (field.default_keyword) form["default"] = nlohmann::json(field.default_value());
      schema::add_keywords(form, field.options.keywords);
      properties[field.key] = std::move(form);
      if (field.schema_required) required.push_back(field.key);
    }
    if (!properties.empty()) out["properties"] = std::move(properties);
    if (!required.empty()) out["required"] = std::move(required);
    if (!description_.empty()) out["description"] = description_;
    return out;
  }

  std::expected<T, Error> read(const Node& node) const {
    if (sequence_ && node.kind() == Node::Kind::array) return read_sequence(node);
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
    // Schema: the type's form, whether it admits null, whether it is in `required`, and the
    // record's default of it as written.
    std::function<nlohmann::json(schema::Generator&)> form{};
    bool nullable = false;
    bool schema_required = false;
    bool default_keyword = false;
    std::function<nlohmann::ordered_json()> default_value{};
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
    constexpr bool is_nullable = detail::is_optional<M>::value;
    // A member left out at its default is compared by its written form, made once here.
    std::optional<std::string> default_text;
    if (options.schema_default == SchemaDefault::omitted) {
      T initial{};
      if (absent) absent(initial);
      default_text = to_compact(json::to_ordered(initial.*member));
    }
    Writer writer = [member, name, write_null = options.write_null, default_text](const T& in, nlohmann::ordered_json& out) {
      if constexpr (detail::is_optional<M>::value) {
        if (!(in.*member).has_value() && !write_null) return;
      } else {
        (void)write_null;
      }
      auto written = json::to_ordered(in.*member);
      if (default_text && to_compact(written) == *default_text) return;
      out[name] = std::move(written);
    };
    const bool keyword = options.schema_default == SchemaDefault::keyword ||
                         (options.schema_default == SchemaDefault::automatic && !is_required && !is_nullable);
    Field field;
    field.key = std::move(name);
    field.required = is_required;
    field.options = options;
    field.read = std::move(reader);
    field.write = std::move(writer);
    field.absent = std::move(absent);
    field.form = [format = options.format](schema::Generator& g) { return json::schema_form<M>(g, format); };
    field.nullable = is_nullable;
    field.default_keyword = keyword;
    field.schema_required = is_required && !is_nullable && !keyword && !default_text;
    if (keyword) {
      field.default_value = [member, absent = field.absent]() {
        T initial{};
        if (absent) absent(initial);
        if constexpr (detail::is_optional<M>::value) {
          if (!(initial.*member).has_value()) return nlohmann::ordered_json(nullptr);
        }
        return json::to_ordered(initial.*member);
      };
    }
    fields_.push_back(std::move(field));
    return *this;
  }

  std::expected<T, Error> read_sequence(const Node& node) const {
    const auto elements = node.elements();
    if (elements.size() > fields_.size()) {
      return std::unexpected(node.error_at_end("invalid length " + std::to_string(elements.size()) +
                                               ", expected fewer elements in array"));
    }
    T out{};
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      const Field& field = fields_[i];
      if (i >= elements.size()) {
        if (field.required) {
          return std::unexpected(node.error_at_end("invalid length " + std::to_string(elements.size()) +
                                                   ", expected struct " + name_ + " with " +
                                                   std::to_string(fields_.size()) + " elements"));
        }
        if (field.absent) field.absent(out);
        continue;
      }
      const Node& value = elements[i];
      if (value.is_null() && field.options.null == Null::absent && !field.required) {
        if (field.absent) field.absent(out);
        continue;
      }
      if (auto status = field.read(out, value); !status) {
        return std::unexpected(with_expected(std::move(status.error()), field.options.expected));
      }
    }
    return out;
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
  std::string schema_name_;
  std::string description_;
  std::vector<Field> fields_;
  Unknown unknown_ = Unknown::deny;
  bool sequence_ = false;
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

namespace detail {

template <class E>
concept has_enum_name = requires { std::string_view(EnumNames<E>::name); };
template <class E>
concept has_enum_description = requires { std::string_view(EnumNames<E>::description); };
template <class E>
concept has_enum_texts = requires { EnumNames<E>::texts; };

template <class T>
std::string type_identity() {
  return demangle(typeid(T).name());
}

template <class E>
std::string enum_schema_name() {
  if constexpr (has_enum_name<E>) {
    return std::string(EnumNames<E>::name);
  } else {
    return last_component(type_identity<E>());
  }
}

template <class E>
nlohmann::json enum_schema_body() {
  std::vector<schema::EnumValueText> values;
  std::size_t index = 0;
  for (const auto& [value, name] : EnumNames<E>::values) {
    std::string_view text;
    if constexpr (has_enum_texts<E>) {
      static_assert(EnumNames<E>::texts.size() == EnumNames<E>::values.size(), "one text per value");
      text = EnumNames<E>::texts[index];
    }
    values.push_back({name, text});
    ++index;
  }
  std::string_view description;
  if constexpr (has_enum_description<E>) description = EnumNames<E>::description;
  return schema::enumeration(values, description);
}

template <class T>
concept has_codec_schema = requires(schema::Generator& g) {
  { Codec<T>::schema(g) } -> std::same_as<nlohmann::json>;
};

}  // namespace detail

template <class T>
nlohmann::json schema_form(schema::Generator& generator, std::string_view format) {
  if constexpr (detail::has_codec<T>) {
    if constexpr (detail::has_codec_schema<T>) {
      return Codec<T>::schema(generator);
    } else {
      return nlohmann::json::object();
    }
  } else if constexpr (detail::has_record<T>) {
    const auto& record = RecordOf<T>::record();
    return generator.define(detail::type_identity<T>(), record.schema_name(),
                            [&record](schema::Generator& g) { return record.schema_body(g); });
  } else if constexpr (detail::has_enum_names<T>) {
    return generator.define(detail::type_identity<T>(), detail::enum_schema_name<T>(),
                            [](schema::Generator&) { return detail::enum_schema_body<T>(); });
  } else if constexpr (std::is_same_v<T, bool>) {
    return schema::boolean_schema();
  } else if constexpr (std::is_integral_v<T>) {
    return detail::integer_form(std::is_signed_v<T>, sizeof(T), format);
  } else if constexpr (std::is_floating_point_v<T>) {
    return nlohmann::json{{"format", sizeof(T) == 4 ? "float" : "double"}, {"type", "number"}};
  } else if constexpr (std::is_same_v<T, std::string>) {
    return schema::string_schema();
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return nlohmann::json::object();
  } else if constexpr (detail::is_optional<T>::value) {
    return schema::nullable(schema_form<typename T::value_type>(generator, format));
  } else if constexpr (detail::is_vector<T>::value) {
    return schema::array_of(schema_form<typename T::value_type>(generator, format));
  } else if constexpr (detail::is_map<T>::value) {
    return schema::map_of(schema_form<typename T::mapped_type>(generator, format));
  } else {
    static_assert(sizeof(T) == 0, "no schema for this type: declare RecordOf, EnumNames or Codec");
  }
}

// The whole schema document of a record: its schema object with `title`, `$schema` and `$defs`.
template <class T>
nlohmann::json schema_document() {
  schema::Generator generator;
  return generator.root_schema(RecordOf<T>::record().schema_name(),
                               [](schema::Generator& g) { return RecordOf<T>::record().schema_body(g); });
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
