/*
 * Builds JSON Schema documents as json values. A schema function receives the Generator, and a
 * named type it reaches goes through define, which runs that type's function once and hands back a
 * reference. root_schema runs the outermost function first and then attaches the definitions
 * gathered on the way. The free functions make member forms, which nullable and add_keywords
 * adjust, and RecordSchema assembles such forms into an object schema.
 */
#include "core/schema/generator.hpp"

#include <algorithm>

namespace plivor::schema {

using nlohmann::json;

Generator::Generator(Settings settings) : settings_(std::move(settings)) {}

// The name doubles as the identity, so a define call whose identity equals this name shares the
// entry.
json Generator::reference(std::string_view name, const SchemaFunction& build) { return define(name, name, build); }

json Generator::define(std::string_view identity, std::string_view name, const SchemaFunction& build) {
  auto found = keys_.find(identity);
  if (found == keys_.end()) {
    std::string key(name);
    // Each candidate is tested against all keys handed out, including ones that were a type's own
    // name: with "Item" and "Item2" taken, the next "Item" becomes "Item3".
    for (int suffix = 2; taken_.contains(key); ++suffix) key = std::string(name) + std::to_string(suffix);
    taken_.insert(key);
    // build may call define again and insert into keys_, but std::map insertion leaves iterators
    // valid, so found still serves the return below.
    found = keys_.emplace(std::string(identity), key).first;
    json built = build(*this);
    definitions_[key] = std::move(built);
  }
  // With the default path, the key "Item" gives "#/$defs/Item".
  return json{{"$ref", "#" + settings_.definitions_path + "/" + found->second}};
}

// build must run before definitions_ is tested, since it fills that table as a side effect. The
// root itself gets no key, so a root type that refers to itself through define is built a second
// time as a definition.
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
// From 32 bits up only the format states the width; the minimum still rules out negative numbers.
json uint32_schema() { return {{"type", "integer"}, {"format", "uint32"}, {"minimum", 0}}; }
json uint64_schema() { return {{"type", "integer"}, {"format", "uint64"}, {"minimum", 0}}; }
json int32_schema() { return {{"type", "integer"}, {"format", "int32"}}; }
json int64_schema() { return {{"type", "integer"}, {"format", "int64"}}; }

namespace {

// The schemas true and {} accept everything, null included. A form without a type counts as not
// admitting null, even a reference, because its target is not looked up.
bool admits_null(const json& form) {
  if (!form.is_object()) return form == json(true);
  if (form.empty()) return true;
  const auto type = form.find("type");
  if (type == form.end()) return false;
  if (type->is_string()) return *type == "null";
  if (type->is_array()) return std::find(type->begin(), type->end(), json("null")) != type->end();
  return false;
}

}  // namespace

json nullable(json form) {
  if (!form.is_object() || form.empty()) return form;
  // A bare anyOf is extended in place instead of being nested in another. The none_of test makes a
  // repeated call harmless: a reference already wrapped with null comes back unchanged. An anyOf
  // with sibling keywords is wrapped below.
  if (form.size() == 1 && form.contains("anyOf") && form["anyOf"].is_array()) {
    auto& alternatives = form["anyOf"];
    if (std::none_of(alternatives.begin(), alternatives.end(), admits_null)) alternatives.push_back(json{{"type", "null"}});
    return form;
  }
  // These keywords constrain the value alongside any type, so adding "null" to the type alone
  // would not let null pass them. The whole form becomes one alternative instead.
  for (const char* combination : {"$ref", "allOf", "anyOf", "oneOf", "if"}) {
    if (form.contains(combination)) return json{{"anyOf", json::array({std::move(form), json{{"type", "null"}}})}};
  }
  // A const holds a single value, so it turns into an enum: {"type": "string", "const": "a"} ends
  // as {"type": ["string", "null"], "enum": ["a", null]}. The value is copied out before erase
  // invalidates the iterator.
  if (auto c = form.find("const"); c != form.end()) {
    json values = json::array({*c, nullptr});
    form.erase(c);
    form["enum"] = std::move(values);
  } else if (auto e = form.find("enum"); e != form.end() && e->is_array()) {
    if (std::find(e->begin(), e->end(), json(nullptr)) == e->end()) e->push_back(nullptr);
  }
  // A value must satisfy both enum and type, so the type is widened as well. A form without a type
  // does not restrict it and needs nothing here.
  if (auto type = form.find("type"); type != form.end()) {
    if (type->is_string() && *type != "null") {
      *type = json::array({*type, "null"});
    } else if (type->is_array() && std::find(type->begin(), type->end(), json("null")) == type->end()) {
      type->push_back("null");
    }
  }
  return form;
}

json or_null(json base) { return nullable(std::move(base)); }
json ref_or_null(json reference) { return nullable(std::move(reference)); }

void add_keywords(json& form, const json& keywords) {
  if (!keywords.is_object() || !form.is_object() || form.contains("$ref")) return;
  // Looks only at the form's own type, so ["string", "null"] accepts string keywords, while an
  // anyOf wrapper made by nullable has no type and accepts none of the groups below.
  auto has_type = [&](std::string_view want) {
    const auto type = form.find("type");
    if (type == form.end()) return false;
    if (type->is_string()) return type->get_ref<const std::string&>() == want;
    if (type->is_array()) return std::find(type->begin(), type->end(), json(want)) != type->end();
    return false;
  };
  for (const auto& [key, value] : keywords.items()) {
    // A keyword outside the three groups is copied whatever the type is. An admitted keyword
    // replaces a value the form already has.
    bool admitted = true;
    if (key == "minLength" || key == "maxLength" || key == "pattern") {
      admitted = has_type("string");
    } else if (key == "minItems" || key == "maxItems") {
      admitted = has_type("array");
    } else if (key == "minimum" || key == "maximum" || key == "exclusiveMinimum" || key == "exclusiveMaximum") {
      admitted = has_type("number") || has_type("integer");
    }
    if (admitted) form[key] = value;
  }
}

json array_of(json items) { return {{"type", "array"}, {"items", std::move(items)}}; }
json map_of(json values) { return {{"type", "object"}, {"additionalProperties", std::move(values)}}; }
json map_of_any() { return {{"type", "object"}, {"additionalProperties", json::object()}}; }
json any_value() { return json::object(); }

json string_enum(std::span<const std::string_view> names, std::string_view description) {
  json values = json::array();
  for (auto name : names) values.push_back(std::string(name));
  json out{{"type", "string"}, {"enum", std::move(values)}};
  if (!description.empty()) out["description"] = std::string(description);
  return out;
}

// Values without a text still get their own const entry here, whereas enumeration gathers them
// into one enum.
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

// Values without a text move to the front, so declaration order holds only within each group. For
// a without a text and b with one, oneOf holds the enum ["a"] and then the const "b".
json enumeration(std::span<const EnumValueText> values, std::string_view description) {
  json bare = json::array();
  json documented = json::array();
  for (const auto& value : values) {
    if (value.description.empty()) {
      bare.push_back(std::string(value.name));
    } else {
      documented.push_back(
          json{{"const", std::string(value.name)}, {"description", std::string(value.description)}, {"type", "string"}});
    }
  }
  json out = json::object();
  if (documented.empty()) {
    out = json{{"enum", std::move(bare)}, {"type", "string"}};
  } else {
    json one_of = json::array();
    if (!bare.empty()) one_of.push_back(json{{"enum", std::move(bare)}, {"type", "string"}});
    for (auto& alternative : documented) one_of.push_back(std::move(alternative));
    out = json{{"oneOf", std::move(one_of)}};
  }
  if (!description.empty()) out["description"] = std::string(description);
  return out;
}

// Only the root loses its texts; titles and descriptions of members and definitions stay, and the
// argument is not changed.
std::shared_ptr<const json> publish(const json& document) {
  auto copy = std::make_shared<json>(document);
  if (copy->is_object()) {
    copy->erase("title");
    copy->erase("description");
  }
  return copy;
}

// References are not followed, so a root that is just a $ref fails for lack of a type. A nullable
// record fails too, its type being the array ["object", "null"].
std::optional<std::string> input_root_problem(const json& document) {
  if (!document.is_object()) return "the schema is not a JSON object";
  const auto type = document.find("type");
  if (type == document.end()) return "the root has no type";
  if (!type->is_string()) return "the root's type is not a string";
  if (*type != "object") return "the root's type is " + type->get<std::string>() + ", not object";
  return std::nullopt;
}

RecordSchema::RecordSchema()
    : schema_{{"type", "object"}, {"additionalProperties", false}, {"properties", json::object()}} {}

// The schema must be an object when a description or default is given, because indexing a boolean
// schema by key throws. A default holding JSON null still counts as a default, so that member is
// not required.
RecordSchema& RecordSchema::member(std::string_view key, json schema, std::string_view description,
                                   std::optional<json> default_value, bool optional) {
  if (!description.empty()) schema["description"] = std::string(description);
  const bool has_default = default_value.has_value();
  if (has_default) schema["default"] = std::move(*default_value);
  schema_["properties"][std::string(key)] = std::move(schema);
  // The first push_back creates the array, so a record with no required members has no "required"
  // at all.
  if (!has_default && !optional) schema_["required"].push_back(std::string(key));
  return *this;
}

RecordSchema& RecordSchema::allow_unknown() {
  schema_.erase("additionalProperties");
  return *this;
}

// Call this last and once: it moves the schema out and leaves the builder without its contents.
json RecordSchema::finish(std::string_view description) {
  if (schema_["properties"].empty()) schema_.erase("properties");
  if (!description.empty()) schema_["description"] = std::string(description);
  return std::move(schema_);
}

}  // namespace plivor::schema
