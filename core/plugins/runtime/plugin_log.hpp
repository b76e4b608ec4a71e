// The per-plugin log file "logs/plugin-<id>.log": one compact JSON object per line
// ({"ts","level","source","message"[,"fields"]}), rotated to ".log.1" once it passes 1 MiB, on
// open and on append. Every entry is mirrored as a DEBUG event into the main log.
//
// Threads: a PluginLogWriter is used by one task at a time. Several writers (and one-shot writes)
// may append to the same file at once; each entry is one write, so lines never interleave.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace plivor::plugins {

inline constexpr std::uint64_t plugin_log_rotate_bytes = 1048576;
// After the first rotation of a plugin's log, the main log says it again at most this often.
inline constexpr std::chrono::minutes plugin_log_rotation_report_interval{5};
inline constexpr std::string_view runner_target = "plivor_core::plugins::runner";
inline constexpr std::string_view logfile_target = "plivor_core::plugins::logfile";
// The standard error lines a writer keeps for a failure text, and the bytes kept of each.
inline constexpr std::size_t stderr_tail_lines = 3;
inline constexpr std::size_t stderr_tail_line_bytes = 240;

class PluginLogWriter {
 public:
  PluginLogWriter() = default;
  PluginLogWriter(PluginLogWriter&&) noexcept;
  PluginLogWriter& operator=(PluginLogWriter&&) noexcept;
  ~PluginLogWriter();

  bool has_file() const { return fd_ >= 0; }
  const std::string& plugin_id() const { return plugin_id_; }
  const std::filesystem::path& path() const { return path_; }
  const std::optional<std::string>& last_error() const { return last_error_; }
  void clear_last_error() { last_error_.reset(); }
  // The last non-blank standard error lines since clear_stderr_tail(), oldest first, each cut to
  // its first stderr_tail_line_bytes bytes.
  const std::deque<std::string>& stderr_tail() const { return stderr_tail_; }
  void clear_stderr_tail() { stderr_tail_.clear(); }
  void close();

 private:
  friend PluginLogWriter open_plugin_log(const std::filesystem::path& logs_dir, std::string_view plugin_id);
  friend void append_plugin_log_entry(PluginLogWriter& writer, std::string_view level, std::string_view source,
                                      std::string_view message, const nlohmann::json* fields);
  int fd_ = -1;
  std::string plugin_id_;
  std::filesystem::path path_;
  std::optional<std::string> last_error_;
  std::deque<std::string> stderr_tail_;
};

// logs/plugin-<id>.log: named after the manifest id, whatever the folder is called.
std::filesystem::path plugin_log_path(const std::filesystem::path& logs_dir, std::string_view plugin_id);
// Never fails: without a file, entries reach only the main log.
PluginLogWriter open_plugin_log(const std::filesystem::path& logs_dir, std::string_view plugin_id);

void append_plugin_log_entry(PluginLogWriter& writer, std::string_view level, std::string_view source,
                             std::string_view message, const nlohmann::json* fields = nullptr);
inline void append_plugin_log_entry(PluginLogWriter& writer, std::string_view level, std::string_view source,
                                    std::string_view message, const nlohmann::json& fields) {
  append_plugin_log_entry(writer, level, source, message, &fields);
}

// One-shot append for callers without a writer; refuses ids outside [a-z0-9-]+.
void write_plugin_log(const std::filesystem::path& logs_dir, std::string_view plugin_id, std::string_view level,
                      std::string_view source, std::string_view message, const nlohmann::json* fields = nullptr);

// "plugin input adjusted": a WARN event and a warn/core entry in the plugin's log.
void log_plugin_input_adjusted(const std::filesystem::path& logs_dir, std::string_view plugin_id,
                               std::string_view text);

// The reason of a failed run with the last exception line of stderr in front, for the texts
// that begin "plugin closed stdout", "initialize failed", "plugin ended by itself" or "uv exited
// with" (the line escaped, as every text from outside is).
std::string prefix_last_stderr_error(const PluginLogWriter& writer, std::string_view text);

// "ValueError: bad value", "error: ...", "SystemExit: 2"; not "Traceback (...):".
bool is_exception_line(std::string_view line);

// The entry as it is written, without the final line feed.
std::string format_plugin_log_line(std::uint64_t ts_ms, std::string_view level, std::string_view source,
                                   std::string_view message, const nlohmann::json* fields);

}  // namespace plivor::plugins
