#include "core/plugins/rpc/malformed_input.hpp"

#include "core/plugins/rpc/transport.hpp"

namespace plivor::plugins {

MalformedInputLog::MalformedInputLog(std::filesystem::path logs_dir, Writer write)
    : logs_dir_(std::move(logs_dir)), write_(std::move(write)) {}

void MalformedInputLog::report(std::string_view plugin_id, std::string_view text) {
  bool notice = false;
  {
    std::lock_guard lock(mutex_);
    auto it = records_.find(plugin_id);
    if (it == records_.end()) it = records_.emplace(std::string(plugin_id), Record{}).first;
    Record& record = it->second;
    if (record.reported.contains(text)) return;
    if (record.reported.size() >= max_malformed_texts) {
      if (record.suppressed) return;
      record.suppressed = true;
      notice = true;
    } else {
      record.reported.emplace(text);
    }
  }
  if (notice) {
    write_(logs_dir_, plugin_id,
           "more than 128 distinct malformed-input diagnostics were produced; further diagnostics are suppressed for "
           "this plugin until plivor restarts. Fix the plugin's input loop using plugin_guide.");
  } else {
    write_(logs_dir_, plugin_id, text);
  }
}

std::string oversized_line_text(std::string_view stream) {
  return "plugin " + std::string(stream) + " line exceeded " + std::to_string(max_line_bytes) +
         " bytes and was discarded; emit one UTF-8 JSON-RPC message or log entry per line below that limit";
}

}  // namespace plivor::plugins
