// Reading the program's own daily log files back into entries, for the log tools: the files of
// logs/ whose name begins with "plivor.log", in name order (which is day order), filtered by a
// minimum level, a substring of the raw line and a plugin id, and cut to the newest entries.
// The files are read from the newest line back and only until the newest entries are found, so
// a query costs what it returns, not the size of the logs. Bad lines are counted, never a
// failure; nothing is written.
//
// Threads: any thread; synchronous, blocking reads, no lock. The log writer may append to the
// files meanwhile: a line caught half-written is a bad line for that call.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/logging/log_entry.hpp"

namespace plivor::logging {

// Lines are read from the end in blocks of this size, never whole files.
inline constexpr std::size_t kQueryReadBuffer = 65536;
// A line longer than this is a bad line; the reader does not keep its rest.
inline constexpr std::size_t kQueryLineCap = 16u * 1024 * 1024;

// "trace" to "error" in any ASCII letter case; nothing for any other text.
std::optional<LogLevel> parse_log_level(std::string_view text);

struct LogQuery {
  std::optional<std::size_t> limit = {};    // absent: no cut
  std::optional<std::string> contains = {};  // a substring of the raw line
  std::optional<std::string> plugin = {};    // the text of fields.plugin, byte for byte
  std::optional<LogLevel> min_level = {};
};

struct LogQueryError {
  std::filesystem::path path;
  std::string reason;  // the system's text
  // "failed to access log path <path>: <reason>"
  std::string message() const;
};

struct LogQueryResult {
  std::vector<LogEntry> entries;  // oldest first
  // Bad lines among the lines read, whatever the filters: every line newer than the oldest
  // entry returned once `limit` entries are found (none for a limit of 0), all lines otherwise.
  std::size_t skipped = 0;
};

// The query over `data_dir`/logs. A missing logs folder is no entries and nothing skipped. A
// file older than the oldest entry returned is not opened, so it cannot fail the query.
std::expected<LogQueryResult, LogQueryError> query_log_lines(const std::filesystem::path& data_dir,
                                                             const LogQuery& query);

}  // namespace plivor::logging
