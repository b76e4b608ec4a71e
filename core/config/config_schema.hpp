// The JSON Schema (2020-12) of config.json with the documentation text and built-in default of
// every member, derived from the configuration's record declarations, never from the
// configuration in force.
#pragma once

#include <nlohmann/json.hpp>

#include "core/schema/generator.hpp"

namespace plivor::config {

// The schema function of PlivorConfig: its object schema, with every record and enumeration it
// reaches added to the generator's definitions.
nlohmann::json config_json_schema(schema::Generator& generator);

// The whole document: `$schema`, `title`, the root schema and `$defs`.
nlohmann::json config_schema_document();

}  // namespace plivor::config
