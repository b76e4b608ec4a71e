/*
 * Turns notifications about the data folder into reloads of the configuration. The notifier's
 * callback passes those that is_config_file_event accepts to ReloadSettler, which waits on its
 * strand until they pause and then calls take_hand_edit_locked under the state lock. The store
 * calls that same function before its own changes, so both routes judge an edit alike.
 */
#include "core/config/file_watcher.hpp"

#include "core/config/config_json.hpp"
#include "core/logging/log.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

namespace plivor::config {

bool is_config_file_event(const Notification& notification, const std::filesystem::path& config_path) {
  if (const auto* error = std::get_if<NotifierError>(&notification)) {
    logging::warn(watcher_log_target, "config file watcher reported an error", {{"error", error->text}});
    return false;
  }
  const auto& event = std::get<FileEvent>(notification);
  // A reload reads the file itself, so counting reads as changes could make reloads trigger one
  // another.
  if (event.kind == FileEvent::Kind::access) return false;
  // Only the last component is compared, so the folder may be spelled differently. A rename counts
  // when any of its paths has the name, as when a temporary file replaces config.json.
  const auto name = config_path.filename();
  for (const auto& path : event.paths) {
    if (path.filename() == name) return true;
  }
  return false;
}

std::optional<ConfigChange> take_hand_edit_locked(const std::filesystem::path& data_dir, ConfigState& state,
                                                 ConfigChannel& changes, bool say_refusals) {
  const auto path = config_file_path(data_dir);
  bool missing = false;
  auto text = read_config_text(path, missing);
  if (!text) {
    if (say_refusals)
      logging::warn(watcher_log_target, "cannot read changed config file", {{"error", text.error()}, {"path", path}});
    return std::nullopt;
  }
  auto hash = hash_config_bytes(*text);
  // The file holds the text last saved or accepted, so this is the program's own save or a refused
  // edit that was undone; no refused text is left to keep.
  if (hash == state.written_hash) {
    state.refused_edit = false;
    return std::nullopt;
  }
  auto parsed = parse_config_bytes(*text);
  if (!parsed) {
    if (say_refusals)
      logging::warn(watcher_log_target, "config file changed to invalid JSON; keeping previous config",
                    {{"error", parsed.error().to_string()}});
    // written_hash stays as it was, so the refused text is looked at again on the next call
    // instead of passing for accepted.
    state.refused_edit = true;
    return std::nullopt;
  }
  if (auto rule = validate_config(*parsed)) {
    if (say_refusals)
      logging::warn(watcher_log_target, "config file changed to invalid values; keeping previous config",
                    {{"error", *rule}});
    state.refused_edit = true;
    return std::nullopt;
  }
  if (auto given = save_given_pin_ids(data_dir, *parsed); !given)
    logging::warn(watcher_log_target, "cannot save the ids given to pinned shortcuts; they hold until the next start",
                  {{"error", given.error().message()}});
  else if (*given)
    hash = hash_config_bytes(**given);
  // Stored before the comparison, so an edit that only changes the indentation is accepted as
  // seen: its hash differs, its values are equal, and nothing is broadcast.
  state.written_hash = hash;
  state.refused_edit = false;
  if (config_eq(*parsed, state.config)) return std::nullopt;
  ConfigChange change{state.config, *parsed};
  state.config = std::move(*parsed);
  // The change is passed without a move because the log and the return value below still use it.
  if (!broadcast_config_change(changes, change)) {
    logging::debug(watcher_log_target, "config change had no subscribers");
  }
  logging::info(watcher_log_target, "config file changed on disk; reloaded",
                {{"layout_changed", !layout_config_eq(change.previous.layout, change.current.layout)},
                 {"language_changed", change.previous.language != change.current.language}});
  return change;
}

namespace {

void reload(const WatchContext& context) {
  std::lock_guard lock(context.shared->mutex);
  take_hand_edit_locked(context.data_dir, context.shared->state, *context.changes, true);
}

}  // namespace

ReloadSettler::ReloadSettler(const boost::asio::any_io_executor& executor, WatchContext context)
    : context_(std::move(context)), strand_(boost::asio::make_strand(executor)), timer_(strand_) {}

// The timer may be touched only on the strand, and callers come from other threads. The posted
// handler owns a reference, so the settler must be held by a shared_ptr.
void ReloadSettler::notice() {
  boost::asio::post(strand_, [self = shared_from_this()] { self->rearm(); });
}

void ReloadSettler::rearm() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
  }
  // Setting a new expiry cancels the pending wait. With a debounce of 500 ms, notices at 0, 200
  // and 400 ms give one reload at about 900 ms.
  timer_.expires_after(context_.debounce);
  timer_.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
    if (ec) return;  // restarted by a later notice, or stopped
    if (auto self = weak.lock()) self->settled();
  });
}

// The lock order is this mutex, then the state lock inside reload. Calling stop() with the state
// lock held could therefore deadlock with a reload under way.
void ReloadSettler::settled() {
  std::lock_guard lock(mutex_);
  if (!stopped_) reload(context_);
}

void ReloadSettler::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  // Cancelling has to happen on the strand and may run after stop() has returned; the flag set
  // above already blocks a reload by then.
  boost::asio::post(strand_, [self = shared_from_this()] { self->timer_.cancel(); });
}

}  // namespace plivor::config
