/*
 * Builds the theme JSON Schema as one nlohmann::json value. theme_document_schema walks the
 * caller's contract and the compiled-in census, hands their records to the property builders, and
 * gathers the results under two definitions: `dropIn`, where tokens may be left out, and
 * `bundled`, which adds required members on top of it. The builders share no state;
 * copy_annotation is the common path by which record fields reach a schema.
 */
#include "core/themes/theme_schema.hpp"

#include "core/schema/generator.hpp"
#include "core/themes/token_documents.hpp"

namespace plivor::themes {

namespace {

using nlohmann::json;

// The pointer leads into `value` and dies with it. A member that is not an object counts as
// missing, so the callers' loops run over objects.
const json* object_member(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it != value.end() && it->is_object() ? &*it : nullptr;
}

json value_pattern() { return std::string(theme_value_pattern); }

std::string setting_type(const json& record) {
  const auto it = record.find("type");
  if (it != record.end() && it->is_string()) {
    const auto& type = it->get_ref<const std::string&>();
    if (type == "number" || type == "integer" || type == "boolean") return type;
  }
  // A missing type, or one outside these three, becomes `string`, because a type name of the
  // contract's own would mean nothing to JSON Schema.
  return "string";
}

json meta_object_schema() {
  // nlohmann reads a braced list as an object when each element is a pair starting with a string,
  // and as an array otherwise; keep that shape when editing these literals.
  return {{"additionalProperties", true},
          {"description",
           "Optional self-describing metadata. Ignored by the resolver, preserved on export/import; fill it for themes "
           "meant to be shared."},
          {"properties",
           {{"author", meta_field_schema("Who made this theme.")},
            {"description", meta_field_schema("One-line description of the look.")},
            {"name", meta_field_schema("Display name; the theme's identity stays the file stem.")},
            {"version", meta_field_schema("Free-form version string.")}}},
          {"type", "object"}};
}

}  // namespace

void copy_annotation(const json& record, std::string_view field, json& schema, std::string_view key) {
  if (!record.is_object()) return;
  const auto it = record.find(field);
  // A null field is left out, while `false`, `0` and empty strings are copied.
  if (it != record.end() && !it->is_null()) schema[std::string(key)] = *it;
}

json token_property_schema(const json& record) {
  // The schema type is `string` for numeric tokens too, because theme values are CSS text: a
  // record of type `percentage` with default `50%` gives type `string`, `x-tokenType` `percentage`
  // and default `50%`.
  json schema = {{"type", "string"}, {"minLength", 1}, {"pattern", value_pattern()}};
  static constexpr std::pair<std::string_view, std::string_view> annotations[] = {
      {"default", "default"},          {"meaning", "description"},          {"type", "x-tokenType"},
      {"group", "x-group"},            {"scope", "x-scope"},                {"themeable", "x-themeable"},
      {"dependencies", "x-dependencies"}, {"consumers", "x-consumers"},     {"cssConsumers", "x-cssConsumers"},
      {"contextualDefaults", "x-contextualDefaults"}};
  for (const auto& [field, key] : annotations) copy_annotation(record, field, schema, key);
  if (const json* allowed = object_member(record, "allowed")) {
    const auto values = allowed->find("values");
    if (values != allowed->end() && values->is_array()) schema["enum"] = *values;
  }
  // JSON Schema's `minimum` and `maximum` do not apply to strings, so the limits in `allowed`
  // travel as an annotation and validate_theme_token checks them.
  copy_annotation(record, "allowed", schema, "x-cssAllowed");
  return schema;
}

std::pair<std::string, json> setting_property_schema(const std::string& path, const json& record) {
  if (!record.is_object()) return {path, {{"type", "string"}}};
  const std::string type = setting_type(record);
  json schema = {{"type", type}};
  copy_annotation(record, "default", schema, "default");
  copy_annotation(record, "meaning", schema, "description");
  copy_annotation(record, "unit", schema, "x-unit");
  copy_annotation(record, "minimum", schema, "minimum");
  copy_annotation(record, "maximum", schema, "maximum");
  const auto values = record.find("values");
  if (values != record.end() && values->is_array()) {
    // A range counts just beside a `values` array, as an alternative to it. With type `integer`,
    // values `[0]` and range 5 to 9, 0 passes through the enum, 7 through the bounds, and 3 fails
    // both. The outer `type` still applies to the listed values.
    const auto range = record.find("range");
    if (range != record.end() && range->is_object()) {
      json bounded = {{"type", type}};
      for (const char* bound : {"minimum", "maximum"}) {
        if (const auto it = range->find(bound); it != range->end()) bounded[bound] = *it;
      }
      schema["anyOf"] = json::array({json{{"enum", *values}}, std::move(bounded)});
    } else {
      schema["enum"] = *values;
    }
  }
  return {path, std::move(schema)};
}

json meta_field_schema(std::string_view description) {
  return {{"description", std::string(description)}, {"maxLength", 200}, {"minLength", 1}, {"type", "string"}};
}

json theme_document_schema(const json& contract) {
  const json* base_tokens = object_member(contract, "baseTokens");
  const json* component_tokens = object_member(component_token_census(), "publicComponentTokens");
  const json* settings = object_member(contract, "settings");
  const json* allowed_paths = settings != nullptr ? object_member(*settings, "allowedPaths") : nullptr;

  json properties = json::object();
  if (base_tokens) {
    for (const auto& [name, record] : base_tokens->items()) properties[name] = token_property_schema(record);
  }
  if (component_tokens) {
    for (const auto& [name, record] : component_tokens->items()) {
      const auto themeable = record.is_object() ? record.find("themeable") : record.end();
      // Same condition as in validate_theme_token. A component token without a true `themeable`
      // gets no property, and `additionalProperties` then rejects its --pv-* name.
      if (record.is_object() && themeable != record.end() && themeable->is_boolean() && themeable->get<bool>()) {
        properties[name] = token_property_schema(record);
      }
    }
  }
  // The containers start out empty on purpose: a default json is null, which would be an invalid
  // `properties` or `required` when the contract has no allowed paths.
  json setting_properties = json::object();
  json setting_paths = json::array();
  if (allowed_paths) {
    for (const auto& [path, record] : allowed_paths->items()) {
      auto [key, schema] = setting_property_schema(path, record);
      setting_properties[key] = std::move(schema);
      setting_paths.push_back(path);
    }
  }
  properties["settings"] = {{"additionalProperties", false}, {"properties", std::move(setting_properties)}, {"type", "object"}};
  properties["meta"] = meta_object_schema();

  // A name fits `properties`, the extension pattern, or neither. `--my-gap` matches the pattern; a
  // misspelt `--pv-typo` is stopped by the lookahead and falls to `additionalProperties`, which is
  // false.
  const json drop_in = {
      {"additionalProperties", false},
      {"description", "A partial theme. Missing base tokens inherit from the selected bundled base."},
      {"patternProperties",
       {{"^--(?!pv-)[A-Za-z0-9_-]+$",
         {{"description", "Plugin-specific extension token. The --pv-* namespace remains closed."},
          {"minLength", 1},
          {"pattern", value_pattern()},
          {"type", "string"}}}}},
      {"properties", properties},
      {"type", "object"}};

  json required = json::array();
  if (base_tokens) {
    for (const auto& [name, record] : base_tokens->items()) required.push_back(name);
  }
  required.push_back("settings");
  // allOf keeps the drop-in rules and adds the required lists, so a change to `drop_in` reaches
  // both definitions. The `$ref` text must match the key used under `$defs` below.
  const json bundled = {
      {"allOf", json::array({json{{"$ref", "#/$defs/dropIn"}},
                             json{{"properties", {{"settings", {{"required", std::move(setting_paths)}}}}},
                                  {"required", std::move(required)}}})}};

  return {{"$comment",
           "CSS grammar, opaque-surface dependency checks, URL schemes and percentage numeric ranges receive additional "
           "runtime validation."},
          {"$defs", {{"bundled", bundled}, {"dropIn", drop_in}}},
          {"$ref", "#/$defs/dropIn"},
          {"$schema", std::string(schema::draft_2020_12)},
          {"description",
           "Flat CSS custom properties plus the reserved settings object. Use the bundled definition when validating a "
           "compiled base theme."},
          {"title", "Plivor theme document"},
          {"x-entrypoints", {{"bundled", "#/$defs/bundled"}, {"dropIn", "#/$defs/dropIn"}}}};
}

}  // namespace plivor::themes
