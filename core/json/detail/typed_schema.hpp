// The bodies of typed_schema.hpp.
#pragma once

#include <concepts>
#include <string>
#include <typeinfo>
#include <vector>

namespace plivor::json {
namespace detail {

// The full C++ name of a type ("plivor::mcp::AckResult"), and its last component.
std::string demangle(const char* mangled);
std::string last_component(std::string_view full_name);
nlohmann::json integer_form(bool is_signed, std::size_t bytes, std::string_view format);

// This check and the two after it make `name`, `description` and `texts` optional in EnumNames<E>;
// the functions below fall back when one is missing.
template <class E>
concept has_enum_name = requires { std::string_view(EnumNames<E>::name); };
template <class E>
concept has_enum_description = requires { std::string_view(EnumNames<E>::description); };
template <class E>
concept has_enum_texts = requires { EnumNames<E>::texts; };

// Uses the full name, so two types with the same last component in different namespaces still have
// different identities when passed to generator.define.
template <class T>
std::string type_identity() {
  return demangle(typeid(T).name());
}

// An explicit EnumNames<E>::name wins; otherwise the last component of the C++ type name is used,
// so renaming the type renames its schema.
template <class E>
std::string enum_schema_name() {
  if constexpr (has_enum_name<E>) {
    return std::string(EnumNames<E>::name);
  } else {
    return last_component(type_identity<E>());
  }
}

// Pairs each value's name with its text by position, leaving the text empty when EnumNames<E> has
// none.
template <class E>
nlohmann::json enum_schema_body() {
  std::vector<schema::EnumValueText> values;
  std::size_t index = 0;
  for (const auto& [value, name] : EnumNames<E>::values) {
    std::string_view text;
    if constexpr (has_enum_texts<E>) {
      // Keeps texts[index] in range and stops the build if a value is added without its text.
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

// The return type must match exactly: a schema function returning ordered_json doesn't qualify,
// and schema_form then uses the empty schema.
template <class T>
concept has_codec_schema = requires(schema::Generator& g) {
  { Codec<T>::schema(g) } -> std::same_as<nlohmann::json>;
};

}  // namespace detail

// Tests types in the same order as read() and to_ordered(), so a type handled in a new way needs a
// matching branch in all three. The format passes through optionals, vectors and maps and is used
// only by integers: a vector of optional integers becomes array_of(nullable(integer_form)).
template <class T>
nlohmann::json schema_form(schema::Generator& generator, std::string_view format) {
  if constexpr (detail::has_codec<T>) {
    if constexpr (detail::has_codec_schema<T>) {
      return Codec<T>::schema(generator);
    } else {
      // An empty schema accepts any value, which is all that can be said about a codec that
      // describes no schema.
      return nlohmann::json::object();
    }
  } else if constexpr (detail::has_record<T>) {
    const auto& record = RecordOf<T>::record();
    // The body goes in as a callback that receives the generator, so nested types are defined
    // through the same generator.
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
    // schema_body applies nullable to optional fields again, which covers a field whose
    // options.schema replaced this form.
    return schema::nullable(schema_form<typename T::value_type>(generator, format));
  } else if constexpr (detail::is_vector<T>::value) {
    return schema::array_of(schema_form<typename T::value_type>(generator, format));
  } else if constexpr (detail::is_map<T>::value) {
    return schema::map_of(schema_form<typename T::mapped_type>(generator, format));
  } else {
    static_assert(sizeof(T) == 0, "no schema for this type: declare RecordOf, EnumNames or Codec");
  }
}

// Needs a RecordOf<T>, as a codec or enum alone has no record to ask. T's body becomes the root,
// and the generator is new for each call, so documents share no definitions.
template <class T>
nlohmann::json schema_document() {
  schema::Generator generator;
  return generator.root_schema(RecordOf<T>::record().schema_name(),
                               [](schema::Generator& g) { return RecordOf<T>::record().schema_body(g); });
}

}  // namespace plivor::json
