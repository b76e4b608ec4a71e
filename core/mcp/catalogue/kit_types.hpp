// The records of ui_kit and bar_ui_state: the sections or classes asked for, the UI kit's
// blocks (free values the kit document fills, and the active theme's tokens), the surface
// change asked for, and the free-form object a plugin command takes as its arguments.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/capture/ui_action.hpp"
#include "core/json/record.hpp"
#include "core/mcp/catalogue/record_of.hpp"
#include "core/mcp/catalogue/types.hpp"

namespace plivor::mcp {

struct UiKitParams {
  std::optional<std::vector<std::string>> sections;
  std::optional<std::vector<std::string>> classes;
};

struct UiKitResult {
  std::uint64_t version = 0;
  std::optional<nlohmann::json> sections;
  std::optional<nlohmann::json> design_rules;
  std::optional<nlohmann::json> best_practices;
  std::optional<std::map<std::string, std::string>> tokens;
  std::optional<nlohmann::json> token_contract;
  std::optional<nlohmann::json> classes;
  std::optional<nlohmann::json> class_categories;
  std::optional<nlohmann::json> behaviour;
  std::optional<nlohmann::json> cover_layouts;
  std::optional<nlohmann::json> icons;
  std::optional<nlohmann::json> icons_usage;
  std::optional<nlohmann::json> charts;
  std::optional<nlohmann::json> sanitizer;
  std::optional<nlohmann::json> media;
  std::optional<nlohmann::json> form_contract;
  std::optional<nlohmann::json> branding;
  std::optional<nlohmann::json> conventions;
  std::optional<nlohmann::json> render_targets;
  std::optional<nlohmann::json> tile_chrome;
  std::optional<nlohmann::json> tile_sizing;
  std::optional<nlohmann::json> snippets;
};

struct BarUiStateParams {
  capture::UiAction action = capture::UiAction::open_flyout;
  std::optional<std::string> tile_id;
  std::optional<std::string> group;
};

// Any JSON object: inlined where a command's arguments go, never a definition of its own.
nlohmann::json command_arguments_schema();


}  // namespace plivor::mcp

namespace plivor::json {

PLIVOR_MCP_DECLARE_RECORD(UiKitParams);
PLIVOR_MCP_DECLARE_RECORD(UiKitResult);
PLIVOR_MCP_DECLARE_RECORD(BarUiStateParams);

}  // namespace plivor::json
