// Diagnostics about what a running plugin sent: each distinct text once per plugin, at most
// 128 texts per plugin for the life of the process, then one suppression notice.
// Any task may report at once; the lock covers only the bookkeeping, never the write.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace plivor::plugins {

inline constexpr std::size_t max_malformed_texts = 128;

class MalformedInputLog {
 public:
  // Writes one diagnostic into the plugin's log (the program passes log_plugin_input_adjusted).
  using Writer = std::function<void(const std::filesystem::path& logs_dir, std::string_view plugin_id,
                                    std::string_view text)>;
  MalformedInputLog(std::filesystem::path logs_dir, Writer write);

  void report(std::string_view plugin_id, std::string_view text);
  // The manifest's diagnostics of one start, keyed "manifest:<text>" in the same record: the
  // texts not reported before go out as one report, followed by the suppression notice when
  // this start reaches the cap. Nothing is written when there is nothing new.
  void report_manifest(std::string_view plugin_id, const std::vector<std::string>& diagnostics);
  // Drops the plugin's record, so a later plugin with the same id is reported afresh.
  void forget(std::string_view plugin_id);
  const std::filesystem::path& logs_dir() const { return logs_dir_; }

 private:
  struct Record {
    std::set<std::string, std::less<>> reported;
    bool suppressed = false;
  };
  std::filesystem::path logs_dir_;
  Writer write_;
  std::mutex mutex_;
  std::map<std::string, Record, std::less<>> records_;
};

inline void report_malformed_input(MalformedInputLog& log, std::string_view plugin_id, std::string_view text) {
  log.report(plugin_id, text);
}

// "plugin stdout line exceeded 1048576 bytes and was discarded; ..."
std::string oversized_line_text(std::string_view stream);
inline void report_oversized_line(MalformedInputLog& log, std::string_view plugin_id, std::string_view stream) {
  log.report(plugin_id, oversized_line_text(stream));
}

}  // namespace plivor::plugins
