#pragma once
// Reading a plugin's own log file, logs/plugin-<id>.log, back into entries: filtered by a
// minimum level and a substring of the raw line, cut to the newest ones. The file is read from
// its end and only until the newest entries are found. Bad lines are counted, never a failure;
// the file is never changed and its rotated copy never read.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/logging/log_entry.hpp"
#include "core/logging/query.hpp"
#include "core/mcp/catalogue/plugin_types.hpp"
#include "core/mcp/rpc_error.hpp"

namespace plivor::mcp {

// A longer line is a bad line. The writer rotates the file past 1 MiB and a plugin's output
// line is far shorter, so only a damaged file holds one.
inline constexpr std::size_t kPluginLogLineCap = logging::kQueryLineCap;

// The most entries one read answers: a larger `limit` is cut to it, so one reply stays a page
// however many lines the logs hold.
inline constexpr std::size_t kLogPageMax = 1000;

// The level names the plugin log shares with the program's log.
using logging::parse_log_level;

// One line as an entry, or nothing for a bad line: an object with a u64 integer "ts", string
// "level", "source" and "message", optional "fields" (null: absent), no key twice.
std::optional<PluginLogEntry> parse_plugin_log_line(std::string_view line);

struct PluginLogRead {
  std::vector<PluginLogEntry> entries;  // oldest first
  // Bad lines among the lines read: every line newer than the oldest entry returned once
  // `limit` entries are found (none for a limit of 0), all lines otherwise.
  std::size_t skipped = 0;
};

// `plugin_id` has passed the plugin id rule. A missing file or logs/ folder reads as empty; a
// line read that is not UTF-8 fails the read.
std::expected<PluginLogRead, RpcError> read_plugin_log_entries(const std::filesystem::path& data_dir,
                                                                std::string_view plugin_id,
                                                                std::optional<logging::LogLevel> min_level,
                                                                std::optional<std::string_view> contains,
                                                                std::size_t limit);

}  // namespace plivor::mcp
