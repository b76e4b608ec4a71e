#include "core/config/file_watcher.hpp"

#include "core/config/config_json.hpp"
#include "core/logging/log.hpp"

namespace plivor::config {

void EventQueue::push() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;  // dropped silently once the watcher is gone
    ++pending_;
  }
  cv_.notify_one();
}

void EventQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  cv_.notify_all();
}

bool EventQueue::wait() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return pending_ > 0 || closed_; });
  if (closed_) return false;
  --pending_;
  return true;
}

EventQueue::Wait EventQueue::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, timeout, [&] { return pending_ > 0 || closed_; })) return Wait::timeout;
  if (closed_) return Wait::closed;
  --pending_;
  return Wait::message;
}

void forward_config_file_event(const Notification& notification, const std::filesystem::path& config_path,
                               EventQueue& queue) {
  if (const auto* error = std::get_if<NotifierError>(&notification)) {
    logging::warn(watcher_log_target, "config file watcher reported an error", {{"error", error->text}});
    return;
  }
  const auto& event = std::get<FileEvent>(notification);
  if (event.kind == FileEvent::Kind::access) return;
  const auto name = config_path.filename();
  for (const auto& path : event.paths) {
    if (path.filename() == name) {
      queue.push();
      return;
    }
  }
}

namespace {

void reload(const WatchContext& context) {
  const auto path = config_file_path(context.data_dir);
  std::optional<ConfigChange> change;
  {
    std::lock_guard lock(context.shared->mutex);
    auto& state = context.shared->state;
    bool missing = false;
    auto text = read_config_text(path, missing);
    if (!text) {
      logging::warn(watcher_log_target, "cannot read changed config file",
                    {{"error", text.error()}, {"path", path}});
      return;
    }
    const auto hash = hash_config_bytes(*text);
    if (hash == state.written_hash) {
      state.refused_edit = false;
      return;
    }
    auto parsed = parse_config_bytes(*text);
    if (!parsed) {
      state.refused_edit = true;
      logging::warn(watcher_log_target, "config file changed to invalid JSON; keeping previous config",
                    {{"error", parsed.error().to_string()}});
      return;
    }
    if (auto rule = validate_config(*parsed)) {
      state.refused_edit = true;
      logging::warn(watcher_log_target, "config file changed to invalid values; keeping previous config",
                    {{"error", *rule}});
      return;
    }
    state.written_hash = hash;
    state.refused_edit = false;
    if (config_eq(*parsed, state.config)) return;
    change = ConfigChange{state.config, *parsed};
    state.config = std::move(*parsed);
    if (!broadcast_config_change(*context.changes, *change)) {
      logging::debug(watcher_log_target, "config change had no subscribers");
    }
  }
  logging::info(watcher_log_target, "config file changed on disk; reloaded",
                {{"layout_changed", !layout_config_eq(change->previous.layout, change->current.layout)},
                 {"language_changed", change->previous.language != change->current.language}});
}

}  // namespace

void watch_config_file(WatchContext context) {
  for (;;) {
    if (!context.queue->wait()) return;
    // Settle: every message restarts the wait, so a burst gives one reload after its last event.
    for (;;) {
      const auto waited = context.queue->wait_for(context.debounce);
      if (waited == EventQueue::Wait::closed) return;
      if (waited == EventQueue::Wait::timeout) break;
    }
    reload(context);
  }
}

}  // namespace plivor::config
