/*
 * Derives the configuration's JSON Schema from the PlivorConfig record, as a body for a shared
 * generator or a complete document.
 */
#include "core/config/config_schema.hpp"

#include "core/config/config_json.hpp"
#include "core/json/record.hpp"

namespace plivor::config {

nlohmann::json config_json_schema(schema::Generator& generator) {
  return json::RecordOf<PlivorConfig>::record().schema_body(generator);
}

nlohmann::json config_schema_document() { return json::schema_document<PlivorConfig>(); }

}  // namespace plivor::config
