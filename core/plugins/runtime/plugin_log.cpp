/*
 * Writes a plugin's log entries to its own file and mirrors them into the main log.
 * open_plugin_log yields a writer that owns the file descriptor; append_plugin_log_entry first
 * records stderr facts in the writer, then mirrors the entry, follows or performs a rotation, and
 * writes the line. The recorded exception line later feeds prefix_last_stderr_error. File trouble
 * is reported to the main log, not returned to the caller.
 */
#include "core/plugins/runtime/plugin_log.hpp"

#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


#include "core/json/writer.hpp"
#include "core/logging/counted_notice.hpp"
#include "core/logging/log.hpp"
#include "core/plugins/manifest/strict_json.hpp"
#include "core/plugins/runtime/text_util.hpp"
#include "core/text/quote.hpp"

namespace plivor::plugins {

namespace fs = std::filesystem;
namespace log = plivor::logging;

namespace {

std::string errno_text(int e) { return std::error_code(e, std::system_category()).message(); }

// Broken UTF-8 is repaired first, as the rest of the plugin's text is.
void append_json_string(std::string& out, std::string_view raw) {
  if (detail::is_valid_utf8(raw)) json::append_escaped(out, raw);
  else json::append_escaped(out, detail::repair_utf8(raw));
}

bool valid_plugin_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

fs::path rotated_path(const fs::path& path) {
  fs::path r = path;
  r.replace_extension("log.1");
  return r;
}

// A flooding plugin rotates its log many times a second, which would fill the main log with
// the news: it is said at the first rotation of a file, then at most once an interval with the
// number of rotations since it was last said.
log::CountedNotice& rotation_reports() {
  static log::CountedNotice reports(plugin_log_rotation_report_interval);
  return reports;
}

// Renames an oversized file to ".log.1"; true when it was rotated.
bool rotate_if_oversized(const fs::path& path, std::uint64_t size) {
  // A file of exactly 1048576 bytes stays, one of 1048577 is rotated. The rename replaces an
  // existing .log.1, so one older file is kept per plugin.
  if (size <= plugin_log_rotate_bytes) return false;
  if (::rename(path.c_str(), rotated_path(path).c_str()) == 0) {
    if (auto due = rotation_reports().note(path.native()))
      log::info(logfile_target, "plugin log exceeded its cap; rotated",
                {{"path", path}, {"bytes", size}, {"rotations", due->times}});
    return true;
  }
  log::warn(logfile_target, "cannot rotate an oversized plugin log; it keeps growing",
            {{"path", path}, {"error", log::TextForm{errno_text(errno)}}});
  return false;
}

// The line's first `limit` bytes, never ending inside a UTF-8 sequence.
std::string_view utf8_head(std::string_view line, std::size_t limit) {
  if (line.size() <= limit) return line;
  // The byte at end is the first one left out; while it is a continuation byte, the cut would
  // split a character. With limit 240 and a two-byte character at bytes 239 and 240, end moves
  // back to 239 and the whole character is dropped.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
  return line.substr(0, end);
}

// O_APPEND places each write at the current end of the file, which several writers on one file
// depend on. O_CLOEXEC keeps the descriptor from staying open in programs started later.
int open_append(const fs::path& path) { return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644); }

}  // namespace

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
PluginLogWriter::PluginLogWriter(PluginLogWriter&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      plugin_id_(std::move(o.plugin_id_)),
      path_(std::move(o.path_)),
      last_error_(std::move(o.last_error_)),
      stderr_tail_(std::move(o.stderr_tail_)) {}

PluginLogWriter& PluginLogWriter::operator=(PluginLogWriter&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = std::exchange(o.fd_, -1);
    plugin_id_ = std::move(o.plugin_id_);
    path_ = std::move(o.path_);
    last_error_ = std::move(o.last_error_);
    stderr_tail_ = std::move(o.stderr_tail_);
  }
  return *this;
}

PluginLogWriter::~PluginLogWriter() { close(); }

void PluginLogWriter::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

fs::path plugin_log_path(const fs::path& logs_dir, std::string_view plugin_id) {
  return logs_dir / ("plugin-" + std::string(plugin_id) + ".log");
}

PluginLogWriter open_plugin_log(const fs::path& logs_dir, std::string_view plugin_id) {
  PluginLogWriter w;
  w.plugin_id_ = std::string(plugin_id);
  w.path_ = plugin_log_path(logs_dir, plugin_id);
  struct stat st{};
  // Rotation comes before the open, so the descriptor belongs to the fresh file. A failed stat, as
  // on the first run when no file exists, just skips it.
  if (::stat(w.path_.c_str(), &st) == 0) rotate_if_oversized(w.path_, static_cast<std::uint64_t>(st.st_size));
  std::error_code ec;
  fs::create_directories(logs_dir, ec);
  int fd = -1;
  if (!ec) {
    fd = open_append(w.path_);
    if (fd < 0) ec = std::error_code(errno, std::system_category());
  }
  if (fd < 0) {
    log::warn(logfile_target, "cannot open plugin log file; entries go to the main log only",
              {{"plugin", w.plugin_id_}, {"error", ec}, {"path", w.path_}});
  }
  w.fd_ = fd;
  return w;
}

std::string format_plugin_log_line(std::uint64_t ts_ms, std::string_view level, std::string_view source,
                                   std::string_view message, const nlohmann::json* fields) {
  std::string line;
  line.reserve(128 + message.size());
  line += "{\"ts\":";
  line += std::to_string(ts_ms);
  line += ",\"level\":";
  append_json_string(line, level);
  line += ",\"source\":";
  append_json_string(line, source);
  line += ",\"message\":";
  append_json_string(line, message);
  if (fields) {
    line += ",\"fields\":";
    line += detail::to_compact(*fields);
  }
  line += '}';
  return line;
}

void append_plugin_log_entry(PluginLogWriter& w, std::string_view level, std::string_view source,
                             std::string_view message, const nlohmann::json* fields) {
  // Comes before the file check, so failure reasons can still quote stderr when there is no log
  // file.
  if (source == "stderr") {
    if (is_exception_line(message)) w.last_error_ = std::string(trim_white_space(message));
    const std::string_view text = trim_white_space(message);
    if (!text.empty()) {
      // Dropping the oldest before adding keeps at most three lines: after a, b and c, the line d
      // leaves b, c and d.
      if (w.stderr_tail_.size() == stderr_tail_lines) w.stderr_tail_.pop_front();
      w.stderr_tail_.emplace_back(utf8_head(text, stderr_tail_line_bytes));
    }
  }
  log::debug(logfile_target, "plugin log",
             {{"plugin", w.plugin_id_}, {"level", level}, {"source", source}, {"message", message}});
  if (w.fd_ < 0) return;

  // Rotation on append too: a long-running plugin must not grow its file without bound. When
  // another writer already rotated the file away, follow it to the new current file.
  struct stat mine{}, current{};
  if (::fstat(w.fd_, &mine) == 0) {
    // True when the path is missing or names another inode or device, so this descriptor points at
    // a file that was renamed away. The rotation test is then skipped, because the old file's size
    // says nothing about the current one.
    const bool moved = ::stat(w.path_.c_str(), &current) != 0 || current.st_ino != mine.st_ino ||
                       current.st_dev != mine.st_dev;
    if (moved || rotate_if_oversized(w.path_, static_cast<std::uint64_t>(mine.st_size))) {
      int fd = open_append(w.path_);
      // If the new file cannot be opened, the old descriptor stays in use and entries continue in
      // the file it points at.
      if (fd >= 0) {
        ::close(w.fd_);
        w.fd_ = fd;
      }
    }
  }

  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  std::string line;
  try {
    line = format_plugin_log_line(ms > 0 ? static_cast<std::uint64_t>(ms) : 0, level, source, message, fields);
  } catch (const std::exception& e) {
    log::warn(logfile_target, "cannot serialize plugin log entry", {{"plugin", w.plugin_id_}, {"error", e}});
    return;
  }
  line.push_back('\n');
  ssize_t n;
  do {
    n = ::write(w.fd_, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  // A partial write is reported but not continued: a second write could land behind another
  // writer's line.
  if (n < 0 || static_cast<std::size_t>(n) != line.size()) {
    const std::string error = n < 0 ? errno_text(errno) : "short write";
    log::warn(logfile_target, "cannot append to plugin log file", {{"plugin", w.plugin_id_}, {"error", error}});
  }
}

void write_plugin_log(const fs::path& logs_dir, std::string_view plugin_id, std::string_view level,
                      std::string_view source, std::string_view message, const nlohmann::json* fields) {
  // The id becomes part of a file name, so ids with a slash or dot are turned away before a path
  // is built.
  if (!valid_plugin_id(plugin_id)) {
    log::warn(logfile_target, "refusing to log for an invalid plugin id", {{"plugin", plugin_id}});
    return;
  }
  PluginLogWriter w = open_plugin_log(logs_dir, plugin_id);
  append_plugin_log_entry(w, level, source, message, fields);
}

void log_plugin_input_adjusted(const fs::path& logs_dir, std::string_view plugin_id, std::string_view text) {
  log::warn(logfile_target, "plugin input adjusted", {{"plugin", plugin_id}, {"message", text}});
  write_plugin_log(logs_dir, plugin_id, "warn", "core", text);
}

bool is_exception_line(std::string_view line) {
  const std::string_view t = trim_white_space(line);
  // The first colon splits name and text. "json.JSONDecodeError: bad" passes, as dots are allowed
  // in the name; "Traceback (most recent call last):" fails because nothing follows the colon, and
  // "my Error: x" fails on the space.
  const auto colon = t.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view name = t.substr(0, colon);
  if (trim_white_space(t.substr(colon + 1)).empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
    if (!ok) return false;
  }
  return name == "error" || name == "SystemExit" || name.ends_with("Error") || name.ends_with("Exception");
}

std::string prefix_last_stderr_error(const PluginLogWriter& writer, std::string_view text) {
  if (!writer.last_error()) return std::string(text);
  // Texts are recognised by how they begin, so rewording one of these openings where it is built
  // drops the stderr line from the reason. With the last error "ValueError: bad value", "plugin
  // closed stdout" becomes "ValueError: bad value — plugin closed stdout".
  if (text.starts_with("plugin closed stdout") || text.starts_with("initialize failed") ||
      text.starts_with("plugin ended by itself") || text.starts_with("uv exited with")) {
    return text::escaped(*writer.last_error()) + " \u2014 " + std::string(text);
  }
  return std::string(text);
}

}  // namespace plivor::plugins
