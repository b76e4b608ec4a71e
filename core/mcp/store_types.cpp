/*
 * Gives store tools their published form and their JSON mapping. The definitions pair a tool's
 * name and description with schemas taken from its parameter and result types, and the records in
 * the second half tie struct members to their wire names. A record is where a member is made
 * required or optional and gets its description, so decoding and the published schema follow from
 * the same lines.
 */
#include "core/mcp/store_types.hpp"

namespace plivor::mcp {

ToolDefinition store_detail_tool_def() {
  return ToolDefinition{
      .name = "store_detail",
      .description = "One listed item with its README (plain text, as published) and its releases, verified against "
                     "the SHA-256 the listing carries.",
      .input_schema = input_schema_of<StoreDetailParams>(),
      .output_schema = output_schema_of<store::StoreDetail>(),
      .annotations = std::nullopt,
  };
}

// The description is what an agent goes by, so it has to stay in step with what an install does.
// The parameters are explained in their record below, which feeds the input schema.
ToolDefinition store_install_plugin_tool_def() {
  return ToolDefinition{
      .name = "store_install_plugin",
      .description =
          "Install or update a Community Plugin to its listed version: refreshes the catalog, downloads GitHub's "
          "commit archive, proves the folder against the listed git tree oid, swaps it into ~/.plivor/plugins/<id>/ "
          "(the previous version goes to a backup) and starts it. Refused for bundled ids, folders without a store "
          "receipt (the user's own plugins), blocked versions and unmet requirements; a version that fails to start "
          "is rolled back. Show the user the repository, commit and requirements from store_overview first \u2014 "
          "plivor never reviews plugin code.",
      .input_schema = input_schema_of<StoreInstallPluginParams>(),
      .output_schema = output_schema_of<store::InstallOutcome>(),
      .annotations = std::nullopt,
  };
}

SchemaPtr store_overview_output_schema() { return output_schema_of<store::StoreOverview>(); }

}  // namespace plivor::mcp

namespace plivor::json {

using namespace mcp;

// The static is built once, on the first call, and the returned reference stays valid. kind is
// required although the struct defaults it to plugin, so leaving it out is an error and not a
// request for a plugin.
const Record<StoreDetailParams>& RecordOf<StoreDetailParams>::record() {
  static const Record<StoreDetailParams> r =
      Record<StoreDetailParams>("StoreDetailParams")
          .required("kind", &StoreDetailParams::kind)
          .required("id", &StoreDetailParams::id, {.description = "The listed id, as `store_overview` shows it."})
          .ignore_unknown();
  return r;
}

// {"id":"x","expectedVersion":"1.0.0"} decodes, since confirmModified may be left out; without id
// the call fails before the store is consulted.
const Record<StoreInstallPluginParams>& RecordOf<StoreInstallPluginParams>::record() {
  static const Record<StoreInstallPluginParams> r =
      Record<StoreInstallPluginParams>("StoreInstallPluginParams")
          .required("id", &StoreInstallPluginParams::id, {.description = "The listed plugin id."})
          .required("expectedVersion", &StoreInstallPluginParams::expected_version,
                    {.description = "The version `store_overview` showed; a listing that moved since is\n"
                                    "refused so nothing installs unseen."})
          .optional("confirmModified", &StoreInstallPluginParams::confirm_modified,
                    {.description = "Replace a locally edited copy (a backup is kept either way)."})
          .ignore_unknown();
  return r;
}

// name is matched against the listed id, not the display name: an item with id "sand" and name
// "Sand" is installed as "sand".
const Record<StoreInstallThemeParams>& RecordOf<StoreInstallThemeParams>::record() {
  static const Record<StoreInstallThemeParams> r =
      Record<StoreInstallThemeParams>("StoreInstallThemeParams")
          .required("name", &StoreInstallThemeParams::name, {.description = "The listed theme name."})
          .required("expectedVersion", &StoreInstallThemeParams::expected_version)
          .ignore_unknown();
  return r;
}

// The order of these members is the order in which the outcome is written, so moving one changes
// the answer text.
const Record<ThemeInstallOutcome>& RecordOf<ThemeInstallOutcome>::record() {
  using O = ThemeInstallOutcome;
  static const Record<O> r = Record<O>("ThemeInstallOutcome")
                                 .required("name", &O::name)
                                 .required("version", &O::version)
                                 .required("path", &O::path)
                                 .required("active", &O::active, {.description = "The installed theme is the active one."})
                                 .describe("What a theme install produced.")
                                 .ignore_unknown();
  return r;
}

}  // namespace plivor::json
