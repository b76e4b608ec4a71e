// The records of the store tools that the store fills: which item to detail, which plugin or
// theme to install at which listed version, and the overview's schema
// that store_overview and store_refresh share. The item records themselves are the store's own.
#pragma once

#include <string>

#include "core/mcp/catalogue/record_of.hpp"
#include "core/mcp/catalogue/types.hpp"
#include "core/store/install_outcome.hpp"
#include "core/store/view.hpp"

namespace plivor::mcp {

struct StoreDetailParams {
  store::ItemKind kind = store::ItemKind::plugin;
  std::string id;
};

struct StoreInstallPluginParams {
  std::string id;
  std::string expected_version;
  bool confirm_modified = false;
};

struct StoreInstallThemeParams {
  std::string name;
  std::string expected_version;
};

struct ThemeInstallOutcome {
  std::string name;
  std::string version;
  std::string path;
  bool active = false;
};

// The published document of StoreOverview, one object for both overview tools.
SchemaPtr store_overview_output_schema();

// The store's views and outcomes keep their members' order in the answers.
template <>
inline constexpr bool keeps_declared_order<store::StoreOverview> = true;
template <>
inline constexpr bool keeps_declared_order<store::StoreDetail> = true;
template <>
inline constexpr bool keeps_declared_order<store::InstallOutcome> = true;
template <>
inline constexpr bool keeps_declared_order<ThemeInstallOutcome> = true;

}  // namespace plivor::mcp

namespace plivor::json {

PLIVOR_MCP_DECLARE_RECORD(StoreDetailParams);
PLIVOR_MCP_DECLARE_RECORD(StoreInstallPluginParams);
PLIVOR_MCP_DECLARE_RECORD(StoreInstallThemeParams);
PLIVOR_MCP_DECLARE_RECORD(ThemeInstallOutcome);

}  // namespace plivor::json
