/*
 * Maps the JSON members of a plugin manifest to the fields of PluginManifest in one record, and
 * builds the schema document for that same type. Two fields have no member here, diagnostics and
 * icon_data_url, because the host fills them while loading and a plugin author does not write
 * them.
 */
#include "core/plugins/manifest/manifest.hpp"

namespace plivor::plugins {

nlohmann::json plugin_manifest_schema() { return json::schema_document<PluginManifest>(); }

}  // namespace plivor::plugins

namespace plivor::json {

using plugins::PluginManifest;

const Record<PluginManifest>& RecordOf<PluginManifest>::record() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid and later calls share one record. Initialisation of a local static is thread-safe.
  static const Record<PluginManifest> r =
      Record<PluginManifest>("PluginManifest")
          .required("id", &PluginManifest::id,
                    {.description = "Stable plugin id, `[a-z0-9-]` \u2014 the key for settings, logs, events."})
          .required("name", &PluginManifest::name)
          .required("version", &PluginManifest::version)
          .optional("description", &PluginManifest::description, {.schema_default = SchemaDefault::keyword})
          .required("protocolVersion", &PluginManifest::protocol_version)
          .required("runtime", &PluginManifest::runtime)
          .optional("entry", &PluginManifest::entry,
                    {.description = "Script file relative to the plugin folder (python runtime).",
                     .schema_default = SchemaDefault::keyword})
          .optional("command", &PluginManifest::command, {.description = "Program plus arguments (exec runtime)."})
          .required("tiles", &PluginManifest::tiles)
          .optional("settingsSchema", &PluginManifest::settings_schema,
                    {.description = "JSON Schema of the plugin's settings, for MCP and the settings UI.",
                     .schema_default = SchemaDefault::keyword})
          .describe("Parsed and validated `plivor.json`.")
          .ignore_unknown();
  return r;
}

}  // namespace plivor::json
