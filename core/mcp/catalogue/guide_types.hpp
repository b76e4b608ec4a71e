// The records of plugin_guide: the section asked for and the guide's blocks, each a free value
// the guide document fills.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/json/record.hpp"
#include "core/mcp/catalogue/record_of.hpp"
#include "core/mcp/catalogue/types.hpp"

namespace plivor::mcp {

struct GuideParams {
  std::optional<std::string> section;
};

struct GuideResult {
  std::uint64_t version = 0;
  std::optional<nlohmann::json> golden_path;
  std::optional<nlohmann::json> terms;
  std::optional<nlohmann::json> style;
  std::optional<nlohmann::json> sections;
  std::optional<nlohmann::json> capabilities;
  std::optional<nlohmann::json> manifest;
  std::optional<nlohmann::json> manifest_schema;
  std::optional<nlohmann::json> sdk;
  std::optional<nlohmann::json> storage;
  std::optional<nlohmann::json> lifecycle;
  std::optional<nlohmann::json> debugging;
  std::optional<nlohmann::json> publishing;
  std::optional<nlohmann::json> template_;
};


}  // namespace plivor::mcp

namespace plivor::json {

PLIVOR_MCP_DECLARE_RECORD(GuideParams);
PLIVOR_MCP_DECLARE_RECORD(GuideResult);

}  // namespace plivor::json
