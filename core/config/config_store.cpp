/*
 * Loads, checks and saves the configuration and keeps the live copy that callers read and change.
 * A change runs through update under the state lock: a hand edit still waiting on disk is taken
 * first, then the caller's function runs, then commit_locked compares, encodes, saves, replaces
 * and broadcasts. The hash of the last text saved or accepted is what tells the program's own
 * writes from a hand edit, so it has to move together with the configuration. With an executor,
 * spawn also starts a notifier and a settler that bring hand edits in through the same state and
 * channel.
 */
#include "core/config/config_store.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "core/config/config_json.hpp"
#include "core/config/file_watcher.hpp"
#include "core/files/atomic_write.hpp"
#include "core/files/read_file.hpp"
#include "core/files/stale_temporaries.hpp"
#include "core/hash/siphash.hpp"
#include "core/logging/log.hpp"
#include "core/runtime/task.hpp"
#include "core/text/utf8.hpp"

namespace plivor::config {

namespace fs = std::filesystem;

// Only Io and Parse use the path; the other kinds speak of the source alone. The last return is
// for a kind outside the enumerators.
std::string ConfigError::message() const {
  switch (kind) {
    case Kind::Io: return "failed to access config path " + path.string() + ": " + source;
    case Kind::Parse:
      return "config file " + path.string() +
             " contains invalid JSON (fix it by hand or delete it to restore defaults): " + source;
    case Kind::Serialize: return "failed to serialize config: " + source;
    case Kind::Validation: return "config contains an invalid value: " + source;
    case Kind::Watch: return "config file watcher error: " + source;
  }
  return source;
}

std::string ConfigError::debug() const {
  // JSON dumping supplies both the quotes and the escapes, so a source of a"b comes out as "a\"b"
  // and stays on one line.
  auto quoted = [](const std::string& s) { return nlohmann::json(s).dump(); };
  switch (kind) {
    case Kind::Io: return "Io { path: " + quoted(path.string()) + ", source: " + quoted(source) + " }";
    case Kind::Parse: return "Parse { path: " + quoted(path.string()) + ", source: " + quoted(source) + " }";
    case Kind::Serialize: return "Serialize(" + quoted(source) + ")";
    case Kind::Validation: return "Validation(" + quoted(source) + ")";
    case Kind::Watch: return "Watch(" + quoted(source) + ")";
  }
  return {};
}

fs::path config_file_path(const fs::path& data_dir) { return data_dir / "config.json"; }
fs::path updates_cache_dir(const fs::path& data_dir) { return data_dir / "cache" / "updates"; }
fs::path store_journal_path(const fs::path& data_dir) { return data_dir / "store" / "transaction.json"; }
fs::path store_receipts_path(const fs::path& data_dir) { return data_dir / "store" / "installed.json"; }
fs::path icon_cache_dir(const fs::path& data_dir) { return data_dir / "cache" / "icons"; }


// A text that is not UTF-8 leaves `missing` false. Load_config_text relies on that: it writes
// defaults only for a missing file, so a damaged one is reported and stays as it is.
std::expected<std::string, std::string> read_config_text(const fs::path& path, bool& missing) {
  missing = false;
  auto text = files::read_file(path, files::config_file_cap);
  if (!text) {
    missing = text.error().missing();
    return std::unexpected(text.error().message());
  }
  if (!::plivor::text::is_valid_utf8(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return std::move(*text);
}

std::expected<std::string, ConfigError> encode_config(const PlivorConfig& config) {
  // An invalid configuration stops here, before there are bytes to write, so no save that goes
  // through this function can put one on disk.
  if (auto rule = validate_config(config)) return std::unexpected(ConfigError::validation(std::string(*rule)));
  return config_file_text(config);
}

std::expected<void, ConfigError> write_config_file(const fs::path& data_dir, std::string_view bytes) {
  std::error_code ec;
  // A folder that already exists is no error here; only a real failure sets the code.
  fs::create_directories(data_dir, ec);
  if (ec) return std::unexpected(ConfigError::io(data_dir, ec.message()));
  auto written = files::write_atomic(config_file_path(data_dir), bytes);
  if (!written) return std::unexpected(ConfigError::io(written.error().failed_path(), written.error().message()));
  return {};
}

std::uint64_t hash_config_bytes(std::string_view text) { return hash::hash_text(text); }

// The pins in `config` are changed in place before the save. When encoding or writing then fails,
// the caller still holds the new ids: start-up gives up with the error, while the watcher goes on
// with them in memory.
std::expected<std::optional<std::string>, ConfigError> save_given_pin_ids(const fs::path& data_dir, PlivorConfig& config) {
  if (!give_pins_unique_ids(config.shortcuts)) return std::nullopt;
  auto bytes = encode_config(config);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto saved = write_config_file(data_dir, *bytes); !saved) return std::unexpected(saved.error());
  logging::info(store_log_target, "pinned shortcuts without an id of their own were given one and saved");
  // Callers need these bytes because the file no longer holds the text they read; hashing the old
  // text would make this save look like a hand edit.
  return std::optional<std::string>(std::move(*bytes));
}

void sweep_config_temporaries(const fs::path& data_dir) {
  // These are the two names written atomically here: the document itself and the refused edit that
  // commit_locked keeps.
  static constexpr std::array<std::string_view, 2> targets{"config.json", "config.json.rejected"};
  const auto sweep = files::sweep_stale_temporaries(data_dir, targets);
  for (const auto& path : sweep.removed) {
    logging::info(store_log_target, "removed temporary file of an interrupted config save", {{"path", path}});
  }
  for (const auto& [path, error] : sweep.failed) {
    logging::warn(store_log_target, "cannot remove temporary file of an interrupted config save",
                  {{"path", path}, {"error", error.message()}});
  }
}

namespace {

// Keeps the configuration and its text together, so that spawn can hash the text without reading
// the file again.
struct Loaded {
  PlivorConfig config;
  std::string text;  // exactly the bytes that were parsed (or written, on a first start)
};

std::expected<Loaded, ConfigError> load_config_text(const fs::path& data_dir) {
  const auto path = config_file_path(data_dir);
  bool missing = false;
  auto text = read_config_text(path, missing);
  if (!text) {
    // Defaults are for a missing file only. Any other read failure goes back to the caller, so a
    // file that exists but cannot be read is not overwritten.
    if (!missing) return std::unexpected(ConfigError::io(path, text.error()));
    PlivorConfig defaults = PlivorConfig::defaults();
    auto bytes = encode_config(defaults);
    if (!bytes) return std::unexpected(bytes.error());
    if (auto saved = write_config_file(data_dir, *bytes); !saved) return std::unexpected(saved.error());
    return Loaded{std::move(defaults), std::move(*bytes)};
  }
  auto parsed = parse_config_bytes(*text);
  // Parse and validation errors return before the first write on this path, which leaves the
  // user's text untouched for repair.
  if (!parsed) return std::unexpected(ConfigError::parse(path, parsed.error().to_string()));
  if (auto rule = validate_config(*parsed)) return std::unexpected(ConfigError::validation(std::string(*rule)));
  auto given = save_given_pin_ids(data_dir, *parsed);
  if (!given) return std::unexpected(given.error());
  // The outer expected was checked above; the inner optional picks the text: the newly saved bytes
  // when pins were given ids, else the text as read.
  return Loaded{std::move(*parsed), *given ? std::move(**given) : std::move(*text)};
}

}  // namespace

std::expected<PlivorConfig, ConfigError> load_config(const fs::path& data_dir) {
  auto loaded = load_config_text(data_dir);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  return std::move(loaded->config);
}

std::expected<std::size_t, ConfigChange> broadcast_config_change(ConfigChannel& channel, ConfigChange change) {
  // The change is not moved into the channel, so it is still whole when it has to be handed back
  // for want of receivers.
  const std::size_t receivers = channel.send(change);
  if (receivers == 0) return std::unexpected(std::move(change));
  return receivers;
}

// `bytes` must be the text on disk for `config`. With any other text the next notification would
// find a hash that differs and treat the program's own save as a hand edit.
void replace_config_state(ConfigState& state, std::string_view bytes, PlivorConfig config) {
  state.written_hash = hash_config_bytes(bytes);
  state.config = std::move(config);
}

// Held by shared_ptr so that the stop coroutine can watch it weakly. The mutex covers only the two
// pointers, which end() may take from the coroutine or from the owner's destructor.
struct ConfigWatcher::Following {
  std::mutex mutex;
  std::shared_ptr<ReloadSettler> settler;
  std::unique_ptr<FileNotifier> notifier;
  void end();
};

std::expected<std::shared_ptr<ConfigWatcher>, ConfigError> ConfigWatcher::spawn(const fs::path& data_dir,
                                                                               WatcherOptions options) {
  sweep_config_temporaries(data_dir);
  // One read: the hash is of exactly the bytes that were parsed, so an edit landing between two
  // reads can never be taken for the program's own text.
  auto loaded = load_config_text(data_dir);
  if (!loaded) return std::unexpected(loaded.error());
  const auto path = config_file_path(data_dir);

  // The constructor is private, so make_shared cannot reach it.
  std::shared_ptr<ConfigWatcher> watcher(new ConfigWatcher());
  watcher->config_dir_ = data_dir;
  watcher->shared_ = std::make_shared<SharedConfigState>();
  watcher->shared_->state.written_hash = hash_config_bytes(loaded->text);
  watcher->shared_->state.config = std::move(loaded->config);
  watcher->changes_ = std::make_shared<ConfigChannel>(config_channel_capacity);
  // Without an executor following_ stays null, and the destructor checks for that.
  if (!options.executor) return watcher;

  auto following = std::make_shared<Following>();
  // The settler comes before the notifier because the callback captures it. Neither holds the
  // ConfigWatcher: the context shares the state and the channel, so dropping the last outside
  // reference still ends the following.
  following->settler = std::make_shared<ReloadSettler>(
      options.executor, WatchContext{data_dir, options.debounce, watcher->shared_, watcher->changes_});
  auto notifier = FileNotifier::watch_folder(options.executor, data_dir,
                                             [settler = following->settler, path](const Notification& n) {
                                               if (is_config_file_event(n, path)) settler->notice();
                                             },
                                             FileNotifier::Depth::folder, options.stop.value_or(runtime::CancellationToken{}));
  if (!notifier) {
    following->end();
    return std::unexpected(ConfigError::watch(notifier.error()));
  }
  // No lock is needed yet, as neither the coroutine nor a caller has seen this object.
  following->notifier = std::move(*notifier);
  watcher->following_ = following;
  if (!options.stop) return watcher;
  // A lambda with parameters, not captures: they live in the coroutine's frame.
  runtime::spawn(options.executor,
                 [](std::weak_ptr<Following> weak, runtime::CancellationToken stop) -> boost::asio::awaitable<void> {
                   try {
                     co_await stop.wait();
                   } catch (const boost::system::system_error&) {
                     co_return;  // the runtime dropped the wait: the owner ends the following
                   }
                   // The weak pointer keeps the waiting coroutine from prolonging the following.
                   // If the owner has gone, its destructor has already called end() and nothing is
                   // left to do.
                   if (auto alive = weak.lock()) alive->end();
                 }(following, *options.stop));
  return watcher;
}

// Both pointers are moved out under the lock, so a second call finds them empty and does nothing.
// The slow part, destroying the notifier and waiting for a reload in stop(), runs with the lock
// released. The notifier goes first, so the source of notices is gone before the settler stops.
void ConfigWatcher::Following::end() {
  std::shared_ptr<ReloadSettler> ending_settler;
  std::unique_ptr<FileNotifier> ending_notifier;
  {
    std::lock_guard lock(mutex);
    ending_settler = std::move(settler);
    ending_notifier = std::move(notifier);
  }
  ending_notifier.reset();
  if (ending_settler) ending_settler->stop();
}

ConfigWatcher::~ConfigWatcher() {
  if (following_) following_->end();
}

// The copy is made under the lock, so it is one consistent document; later changes do not show in
// it.
PlivorConfig ConfigWatcher::current_config() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->state.config;
}

// Refusals stay silent here because the watcher's own read reports them, and the result can be
// dropped because an accepted edit has already been stored and broadcast.
void ConfigWatcher::take_pending_edit_locked() {
  (void)take_hand_edit_locked(config_dir_, shared_->state, *changes_, false);
}

std::optional<ConfigError> ConfigWatcher::commit_locked(PlivorConfig next) {
  auto& state = shared_->state;
  // Comparing first means an update without effect leaves the file alone, even one that holds a
  // refused edit.
  if (config_eq(next, state.config)) return std::nullopt;
  auto bytes = encode_config(next);
  if (!bytes) return bytes.error();
  if (state.refused_edit) {
    // A refused hand edit would be lost by this save: keep it beside the file first.
    const auto path = config_file_path(config_dir_);
    // The file is read again, since the user may have put the accepted text back after the
    // refusal; then the hashes match and there is nothing to keep. The plain read has no UTF-8
    // check, so later bytes of any encoding are kept as well.
    if (auto text = files::read_file(path, files::config_file_cap);
        text && hash_config_bytes(*text) != state.written_hash) {
      const auto kept = config_dir_ / "config.json.rejected";
      if (files::write_atomic(kept, *text)) {
        logging::warn(watcher_log_target, "refused hand edit of config file kept before saving", {{"path", kept}});
      } else {
        logging::warn(watcher_log_target, "cannot keep refused hand edit of config file", {{"path", kept}});
      }
    }
    // Should the save below fail, the next update reads the file first and sets this flag again if
    // the refused text is still there.
    state.refused_edit = false;
  }
  // Saving comes before memory changes: on failure the configuration and its hash stay as they
  // were, and nothing is broadcast.
  if (auto saved = write_config_file(config_dir_, *bytes); !saved) return saved.error();
  // Copies the old and new configuration now, because the next line overwrites one and moves from
  // the other.
  ConfigChange change{state.config, next};
  replace_config_state(state, *bytes, std::move(next));
  if (!broadcast_config_change(*changes_, std::move(change))) {
    logging::debug(watcher_log_target, "applied config change had no subscribers");
  }
  return std::nullopt;
}

std::expected<bool, ConfigError> ConfigWatcher::set_plugin_deactivated(std::string_view plugin_id, bool active) {
  // Update needs an error type, but this change cannot fail, so ConfigError is the only
  // alternative the std::get below can meet.
  struct NoError {};
  auto result = update([&](const PlivorConfig& current) -> std::expected<std::pair<PlivorConfig, bool>, NoError> {
    PlivorConfig next = current;
    auto& list = next.plugins_deactivated;
    const bool listed = std::find(list.begin(), list.end(), plugin_id) != list.end();
    if (listed && active) {
      std::erase(list, plugin_id);
      return std::pair{std::move(next), true};
    }
    if (!listed && !active) {
      list.emplace_back(plugin_id);
      return std::pair{std::move(next), true};
    }
    // The list already agrees with the request. For example, with ["a"] and `active` false for
    // "a", the copy equals the current configuration, so commit_locked writes nothing and the
    // caller gets false.
    return std::pair{std::move(next), false};
  });
  if (!result) return std::unexpected(std::get<ConfigError>(result.error()));
  return *result;
}

}  // namespace plivor::config
