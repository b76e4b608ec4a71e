// The records of plugin_data: what a plugin wrote under its data folder, as a listing or as one
// file read. `PluginFileOut` is also the element of a source listing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/mcp/catalogue/record_of.hpp"
#include "core/mcp/catalogue/types.hpp"

namespace plivor::mcp {

struct PluginDataParams {
  std::string id;
  std::optional<std::string> path;
};

struct DataFileOut {
  std::string path;
  std::uint64_t size = 0;
  std::optional<std::uint64_t> modified;
};

struct PluginFileOut {
  std::string path;
  std::uint64_t size = 0;
  std::optional<std::string> content;
  bool truncated = false;
  bool binary = false;
};

struct PluginDataResult {
  std::string plugin_id;
  std::string dir;
  bool exists = false;
  std::uint64_t total_bytes = 0;
  bool truncated_listing = false;
  std::vector<DataFileOut> files;
  std::optional<PluginFileOut> file;
};


}  // namespace plivor::mcp

namespace plivor::json {

PLIVOR_MCP_DECLARE_RECORD(PluginDataParams);
PLIVOR_MCP_DECLARE_RECORD(DataFileOut);
PLIVOR_MCP_DECLARE_RECORD(PluginFileOut);
PLIVOR_MCP_DECLARE_RECORD(PluginDataResult);

}  // namespace plivor::json
