// The records of the plugin tools: the plugin listing item, log queries and their entries, file
// writes and the outcome of a (re)start, a running plugin's commands and one call of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/record.hpp"
#include "core/logging/log_entry.hpp"
#include "core/mcp/catalogue/data_types.hpp"
#include "core/mcp/catalogue/types.hpp"
#include "core/plugins/manifest/tile_def.hpp"
#include "core/plugins/rpc/plugin_commands.hpp"
#include "core/plugins/runtime/plugin_events.hpp"

namespace plivor::mcp {

// One known plugin as the listings show it: manifest data when registered, and its status.
struct PluginInfoOut {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> description;
  plugins::PluginStatus status = plugins::PluginStatus::stopped;
  std::optional<std::string> error;
  std::optional<std::vector<plugins::PluginTileDef>> tiles;
  std::optional<std::string> dir;
  std::string data_dir;
  bool update_available = false;
  std::vector<std::string> hidden_tiles;
};

struct PluginLogsParams {
  std::optional<std::string> id;
  std::optional<std::string> level;
  std::optional<std::size_t> limit;
  std::optional<std::string> contains;
};

// One line of a plugin's JSONL log.
struct PluginLogEntry {
  std::uint64_t ts = 0;
  std::string level;
  std::string source;
  std::string message;
  std::optional<nlohmann::json> fields;
};

struct PluginLogsResult {
  std::optional<std::vector<PluginLogEntry>> plugin_entries;
  std::optional<std::vector<logging::LogEntry>> core_entries;
  std::size_t skipped_lines = 0;
};

struct PluginWriteFileParams {
  std::string id;
  std::string path;
  std::string content;
};

struct ReloadWarnings {
  std::size_t count = 0;
  std::vector<std::string> messages;
};

struct ReloadOutcomeOut {
  plugins::PluginStatus status = plugins::PluginStatus::starting;
  std::optional<std::string> error;
  bool settled = false;
  bool hot_reload = false;
  std::vector<std::string> tiles;
  std::vector<PluginLogEntry> logs;
  ReloadWarnings warnings;
  std::vector<std::string> rendered;
  std::optional<nlohmann::json> design_review;
};

struct PluginWriteResult {
  std::string path;
  std::size_t bytes_written = 0;
  std::string message;
  std::optional<ReloadOutcomeOut> reload;
};

struct PluginReloadResult {
  std::string message;
  ReloadOutcomeOut reload;
};

struct PluginListResult {
  std::vector<PluginInfoOut> plugins;
};

struct PluginReadResult {
  std::string dir;
  std::vector<PluginFileOut> files;
};

// One command of a running plugin, as the plugin reported it: the live registry's record.
using plugins::PluginCommandInfo;

struct CallParams {
  std::string id;
  std::string command;
  nlohmann::json arguments;  // any value passes decoding; the body wants an object
};

struct CommandsResult {
  std::vector<PluginCommandInfo> commands;
};

// A free JSON value as a tool's output schema: only `$schema`.
SchemaPtr any_value_output_schema();

}  // namespace plivor::mcp

namespace plivor::json {

#define PLIVOR_MCP_RECORD(T)            \
  template <>                           \
  struct RecordOf<mcp::T> {             \
    static const Record<mcp::T>& record(); \
  }
PLIVOR_MCP_RECORD(PluginInfoOut);
PLIVOR_MCP_RECORD(PluginLogsParams);
PLIVOR_MCP_RECORD(PluginLogEntry);
PLIVOR_MCP_RECORD(PluginLogsResult);
PLIVOR_MCP_RECORD(PluginWriteFileParams);
PLIVOR_MCP_RECORD(ReloadWarnings);
PLIVOR_MCP_RECORD(ReloadOutcomeOut);
PLIVOR_MCP_RECORD(PluginWriteResult);
PLIVOR_MCP_RECORD(PluginListResult);
PLIVOR_MCP_RECORD(PluginReloadResult);
PLIVOR_MCP_RECORD(PluginReadResult);
PLIVOR_MCP_RECORD(CallParams);
PLIVOR_MCP_RECORD(CommandsResult);
#undef PLIVOR_MCP_RECORD

template <>
struct RecordOf<plugins::PluginCommandInfo> {
  static const Record<plugins::PluginCommandInfo>& record();
};

}  // namespace plivor::json
