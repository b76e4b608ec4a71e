// A small JSON Schema (2020-12) generator: one schema function per record or enumeration, a
// table of definitions filled on first reference, and builders for the common member forms.
// Each request builds its own generator; a generator is used by one thread at a time.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace plivor::schema {

inline constexpr std::string_view draft_2020_12 = "https://json-schema.org/draft/2020-12/schema";

struct Settings {
  std::string definitions_path = "/$defs";  // where `$defs` lives, for the `$ref` fragments
  std::string meta_schema = std::string(draft_2020_12);
};

class Generator;
using SchemaFunction = std::function<nlohmann::json(Generator&)>;

class Generator {
 public:
  explicit Generator(Settings settings = {});

  // A `{"$ref": "#/$defs/<name>"}` object. The first time a name is met its function runs and
  // its result is kept under the name; a name met again while it is being built (a cycle) gets
  // a reference without running again.
  nlohmann::json reference(std::string_view name, const SchemaFunction& build);

  // The same for a type told apart by `identity` (its full name): the first type to take a
  // name keeps it, another of the same name gets "<name>2", "<name>3"... The key is taken
  // before `build` runs, so a type that reaches itself gets a reference.
  nlohmann::json define(std::string_view identity, std::string_view name, const SchemaFunction& build);

  // The root document: the type's schema, `title` (when the schema has none), `$schema` and the
  // table of definitions (left out when empty).
  nlohmann::json root_schema(std::string_view title, const SchemaFunction& build);

  const nlohmann::json& definitions() const { return definitions_; }
  const Settings& settings() const { return settings_; }

 private:
  Settings settings_;
  nlohmann::json definitions_ = nlohmann::json::object();
  std::map<std::string, std::string, std::less<>> keys_;  // identity to `$defs` key
  std::set<std::string, std::less<>> taken_;
};

// Member forms.
nlohmann::json string_schema();
nlohmann::json boolean_schema();
nlohmann::json double_schema();
nlohmann::json uint8_schema();
nlohmann::json uint16_schema();
nlohmann::json uint32_schema();
nlohmann::json uint64_schema();
nlohmann::json int32_schema();
nlohmann::json int64_schema();
// The form that also admits null: a `type` string becomes [type, "null"], a `type` array gets
// "null" appended, a reference or combination is wrapped in `anyOf` with `{"type": "null"}`,
// `const` and `enum` get null among their values; a free value `{}` stays.
nlohmann::json nullable(nlohmann::json form);
nlohmann::json or_null(nlohmann::json base);
nlohmann::json ref_or_null(nlohmann::json reference);
// Adds the validation keywords that the form's `type` admits (string: lengths, array: item
// counts, number or integer: ranges); others, and every keyword on a reference, are dropped.
void add_keywords(nlohmann::json& form, const nlohmann::json& keywords);
nlohmann::json array_of(nlohmann::json items);
nlohmann::json map_of(nlohmann::json values);
nlohmann::json map_of_any();
nlohmann::json any_value();

// An enumeration whose values carry no texts: `type` "string", `enum`, `description`.
nlohmann::json string_enum(std::span<const std::string_view> names, std::string_view description);

struct EnumValueText {
  std::string_view name;
  std::string_view description;
};
// An enumeration whose values carry texts: `oneOf` of `const` entries and a `description`.
nlohmann::json described_enum(std::span<const EnumValueText> values, std::string_view description);
// One of the three enumeration forms: `enum` when no value has a text, `oneOf` of `const`
// alternatives when all have, and when some have, `oneOf` led by the `enum` of the others.
nlohmann::json enumeration(std::span<const EnumValueText> values, std::string_view description);

// A published document: a copy of `document` without the root's `title` and `description`.
std::shared_ptr<const nlohmann::json> publish(const nlohmann::json& document);
// Why `document` cannot be an input schema (its root's `type` must be "object"), or nothing.
std::optional<std::string> input_root_problem(const nlohmann::json& document);

// Builds a record's object schema member by member, in declaration order.
class RecordSchema {
 public:
  RecordSchema();

  // An empty description sets none; a member without a default and not marked optional is
  // appended to `required`.
  RecordSchema& member(std::string_view key, nlohmann::json schema, std::string_view description = {},
                       std::optional<nlohmann::json> default_value = std::nullopt, bool optional = false);

  // Lets unknown keys through (`additionalProperties` is false otherwise).
  RecordSchema& allow_unknown();

  nlohmann::json finish(std::string_view description = {});

 private:
  nlohmann::json schema_;
};

}  // namespace plivor::schema
