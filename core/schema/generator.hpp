// A small JSON Schema (2020-12) generator: one schema function per record or enumeration, a
// table of definitions filled on first reference, and builders for the common member forms.
// Each request builds its own generator; a generator is used by one thread at a time.
#pragma once

#include <functional>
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

  // The root document: the type's schema, `title` (when the schema has none), `$schema` and the
  // table of definitions (left out when empty).
  nlohmann::json root_schema(std::string_view title, const SchemaFunction& build);

  const nlohmann::json& definitions() const { return definitions_; }
  const Settings& settings() const { return settings_; }

 private:
  Settings settings_;
  nlohmann::json definitions_ = nlohmann::json::object();
  std::set<std::string, std::less<>> building_;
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
// `type` as the array of the base type and "null"; the format is kept.
nlohmann::json or_null(nlohmann::json base);
// `anyOf`: the reference, then `{"type": "null"}`.
nlohmann::json ref_or_null(nlohmann::json reference);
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
