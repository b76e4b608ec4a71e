/*
 * Decides under one mutex whether a plugin's diagnostic is new, then calls the writer after the
 * lock is released. Both report paths share one record per plugin, so manifest texts and runtime
 * texts count towards the same cap. The first new text past the cap becomes the suppression
 * notice, and later new ones are dropped until the record is forgotten.
 */
#include "core/plugins/rpc/malformed_input.hpp"

#include "core/plugins/rpc/transport.hpp"

namespace plivor::plugins {

MalformedInputLog::MalformedInputLog(std::filesystem::path logs_dir, Writer write)
    : logs_dir_(std::move(logs_dir)), write_(std::move(write)) {}

namespace {

constexpr std::string_view suppression_notice =
    "more than 128 distinct malformed-input diagnostics were produced; further diagnostics are suppressed for this "
    "plugin until plivor restarts. Fix the plugin's input loop using plugin_guide.";

}  // namespace

void MalformedInputLog::report(std::string_view plugin_id, std::string_view text) {
  bool notice = false;
  {
    std::lock_guard lock(mutex_);
    auto it = records_.find(plugin_id);
    if (it == records_.end()) it = records_.emplace(std::string(plugin_id), Record{}).first;
    Record& record = it->second;
    // Tested before the cap, so a repeat stays silent even when the record is full; it takes a
    // 129th distinct text to raise the notice.
    if (record.reported.contains(text)) return;
    if (record.reported.size() >= max_malformed_texts) {
      if (record.suppressed) return;
      record.suppressed = true;
      notice = true;
    } else {
      record.reported.emplace(text);
    }
  }
  write_(logs_dir_, plugin_id, notice ? suppression_notice : text);
}

void MalformedInputLog::report_manifest(std::string_view plugin_id, const std::vector<std::string>& diagnostics) {
  std::vector<std::string_view> fresh;
  bool notice = false;
  {
    std::lock_guard lock(mutex_);
    auto it = records_.find(plugin_id);
    if (it == records_.end()) it = records_.emplace(std::string(plugin_id), Record{}).first;
    Record& record = it->second;
    for (const auto& text : diagnostics) {
      // The prefix keeps a manifest text apart from the same text given to report, so each can go
      // out once.
      std::string key = "manifest:" + text;
      if (record.reported.contains(key)) continue;
      if (record.reported.size() >= max_malformed_texts) {
        // With 126 texts recorded and five new ones, two are sent, the third sets the notice and
        // the rest are skipped unrecorded. If an earlier call already set the flag, no second
        // notice follows.
        notice = !record.suppressed;
        record.suppressed = true;
        break;
      }
      record.reported.insert(std::move(key));
      fresh.push_back(text);
    }
  }
  std::string message;
  if (!fresh.empty()) {
    message = "plivor.json kept the plugin usable after ignoring: ";
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      if (i > 0) message += "; ";
      message += fresh[i];
    }
    message += ". Use plugin_guide and its manifest schema for supported fields and values.";
  }
  if (notice) {
    if (!message.empty()) message += ' ';
    message += suppression_notice;
  }
  if (!message.empty()) write_(logs_dir_, plugin_id, message);
}

// This also clears the suppressed flag and frees all 128 slots.
void MalformedInputLog::forget(std::string_view plugin_id) {
  std::lock_guard lock(mutex_);
  if (auto it = records_.find(plugin_id); it != records_.end()) records_.erase(it);
}

std::string oversized_line_text(std::string_view stream) {
  return "plugin " + std::string(stream) + " line exceeded " + std::to_string(max_line_bytes) +
         " bytes and was discarded; emit one UTF-8 JSON-RPC message or log entry per line below that limit";
}

}  // namespace plivor::plugins
