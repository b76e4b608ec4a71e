/*
 * Declares the JSON form of the store tools' parameters and of a theme install's outcome, and
 * hands out the schema of the store's own overview record. The tables are function-local statics,
 * built on first use and shared by reference from then on. Install parameters carry the version
 * the caller saw, which is how a listing that has moved since can be told apart.
 */
#include "core/mcp/catalogue/store_types.hpp"

namespace plivor::mcp {

// Returns the generator's own pointer rather than a copy; the tests compare addresses, so building
// a fresh document here would fail them.
SchemaPtr store_overview_output_schema() { return output_schema_of<store::StoreOverview>(); }

}  // namespace plivor::mcp

namespace plivor::json {

using namespace mcp;

// Both members are required, so the struct's initial `plugin` kind is not a default that the
// schema offers.
const Record<StoreDetailParams>& RecordOf<StoreDetailParams>::record() {
  static const Record<StoreDetailParams> r =
      Record<StoreDetailParams>("StoreDetailParams")
          .required("kind", &StoreDetailParams::kind)
          .required("id", &StoreDetailParams::id, {.description = "The listed id, as `store_overview` shows it."})
          .ignore_unknown();
  return r;
}

// `confirmModified` is a plain bool, not a nullable one: its initial false is published as the
// default and is what a call without the key reads as.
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

// A theme is addressed by `name`, where a plugin is addressed by `id`.
const Record<StoreInstallThemeParams>& RecordOf<StoreInstallThemeParams>::record() {
  static const Record<StoreInstallThemeParams> r =
      Record<StoreInstallThemeParams>("StoreInstallThemeParams")
          .required("name", &StoreInstallThemeParams::name, {.description = "The listed theme name."})
          .required("expectedVersion", &StoreInstallThemeParams::expected_version)
          .ignore_unknown();
  return r;
}

// This record is marked to keep its declared order, so the order of these calls is part of the
// answer's form.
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
