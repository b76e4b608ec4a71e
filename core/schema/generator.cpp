#include "core/schema/generator.hpp"

namespace plivor::schema {

using nlohmann::json;

Generator::Generator(Settings settings) : settings_(std::move(settings)) {}

json Generator::reference(std::string_view name, const SchemaFunction& build) {
  std::string key(name);
  if (!definitions_.contains(key) && !building_.contains(key)) {
    building_.insert(key);
    json built = build(*this);
    building_.erase(key);
    definitions_[key] = std::move(built);
  }
  return json{{"$ref", "#" + settings_.definitions_path + "/" + key}};
}

json Generator::root_schema(std::string_view title, const SchemaFunction& build) {
  json root = build(*this);
  if (!root.contains("title")) root["title"] = std::string(title);
  root["$schema"] = settings_.meta_schema;
  if (!definitions_.empty()) {
    // The definitions path names the member under the root ("/$defs" gives "$defs").
    std::string member = settings_.definitions_path;
    if (!member.empty() && member.front() == '/') member.erase(0, 1);
    root[member] = definitions_;
  }
  return root;
}

json string_schema() { return {{"type", "string"}}; }
json boolean_schema() { return {{"type", "boolean"}}; }
json double_schema() { return {{"type", "number"}, {"format", "double"}}; }
json uint8_schema() { return {{"type", "integer"}, {"format", "uint8"}, {"minimum", 0}, {"maximum", 255}}; }
json uint16_schema() { return {{"type", "integer"}, {"format", "uint16"}, {"minimum", 0}, {"maximum", 65535}}; }
json uint32_schema() { return {{"type", "integer"}, {"format", "uint32"}, {"minimum", 0}}; }
json uint64_schema() { return {{"type", "integer"}, {"format", "uint64"}, {"minimum", 0}}; }
json int32_schema() { return {{"type", "integer"}, {"format", "int32"}}; }
json int64_schema() { return {{"type", "integer"}, {"format", "int64"}}; }

json or_null(json base) {
  json type = base.value("type", json());
  base["type"] = json::array({type, "null"});
  return base;
}

json ref_or_null(json reference) {
  return {{"anyOf", json::array({std::move(reference), json{{"type", "null"}}})}};
}

json array_of(json items) { return {{"type", "array"}, {"items", std::move(items)}}; }
json map_of(json values) { return {{"type", "object"}, {"additionalProperties", std::move(values)}}; }
json map_of_any() { return {{"type", "object"}, {"additionalProperties", true}}; }
json any_value() { return json::object(); }

json string_enum(std::span<const std::string_view> names, std::string_view description) {
  json values = json::array();
  for (auto name : names) values.push_back(std::string(name));
  json out{{"type", "string"}, {"enum", std::move(values)}};
  if (!description.empty()) out["description"] = std::string(description);
  return out;
}

json described_enum(std::span<const EnumValueText> values, std::string_view description) {
  json one_of = json::array();
  for (const auto& value : values) {
    json entry{{"type", "string"}, {"const", std::string(value.name)}};
    if (!value.description.empty()) entry["description"] = std::string(value.description);
    one_of.push_back(std::move(entry));
  }
  json out{{"oneOf", std::move(one_of)}};
  if (!description.empty()) out["description"] = std::string(description);
  return out;
}

RecordSchema::RecordSchema()
    : schema_{{"type", "object"}, {"additionalProperties", false}, {"properties", json::object()}} {}

RecordSchema& RecordSchema::member(std::string_view key, json schema, std::string_view description,
                                   std::optional<json> default_value, bool optional) {
  if (!description.empty()) schema["description"] = std::string(description);
  const bool has_default = default_value.has_value();
  if (has_default) schema["default"] = std::move(*default_value);
  schema_["properties"][std::string(key)] = std::move(schema);
  if (!has_default && !optional) schema_["required"].push_back(std::string(key));
  return *this;
}

RecordSchema& RecordSchema::allow_unknown() {
  schema_.erase("additionalProperties");
  return *this;
}

json RecordSchema::finish(std::string_view description) {
  if (!description.empty()) schema_["description"] = std::string(description);
  return std::move(schema_);
}

}  // namespace plivor::schema
