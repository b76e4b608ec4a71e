// The single owner of the configuration in memory, ConfigWatcher, and the file operations under
// it: load, encode, atomic save, the text hash and the change broadcast.
//
// Threads: every member of ConfigWatcher may be called from any thread. One lock guards the
// configuration and the hash of the last text saved or accepted; it is held across the save and
// the broadcast, so two writers (or a writer and the file watcher) never interleave. The lock
// order is always the state lock first, then the broadcast channel's own lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/config/config_error.hpp"
#include "core/config/model.hpp"
#include "core/runtime/broadcast_channel.hpp"
#include "core/runtime/cancellation_token.hpp"

#include <boost/asio/any_io_executor.hpp>

namespace plivor::files {
class FileNotifier;
}

namespace plivor::config {

struct ConfigChange {
  PlivorConfig previous;
  PlivorConfig current;
};

using ConfigChannel = runtime::BroadcastChannel<ConfigChange>;
inline constexpr std::size_t config_channel_capacity = 16;
inline constexpr std::string_view watcher_log_target = "plivor_core::config::watcher";
inline constexpr std::string_view store_log_target = "plivor_core::config::store";

std::filesystem::path config_file_path(const std::filesystem::path& data_dir);

// The file's whole text, or the I/O error's text; a text that is not valid UTF-8 is an I/O error
// too. `missing` tells a file that does not exist.
std::expected<std::string, std::string> read_config_text(const std::filesystem::path& path, bool& missing);

// Reads, parses and validates config.json; writes the default document when it is missing.
std::expected<PlivorConfig, ConfigError> load_config(const std::filesystem::path& data_dir);
// Validation first, then the file form (two-space indentation, one final line feed).
std::expected<std::string, ConfigError> encode_config(const PlivorConfig& config);
// Creates the data folder and replaces config.json atomically and durably.
std::expected<void, ConfigError> write_config_file(const std::filesystem::path& data_dir, std::string_view bytes);
// Removes what killed saves left in the data folder: the temporary files of config.json and
// config.json.rejected whose writer has ended or that are over an hour old. ConfigWatcher::spawn
// calls it first.
void sweep_config_temporaries(const std::filesystem::path& data_dir);
// SipHash-1-3, zero key, over the bytes and one 0xFF.
// Gives the pins of a config just read an id of their own (give_pins_unique_ids) and saves the
// file with them at once: the bytes saved, or nothing when every pin had one.
std::expected<std::optional<std::string>, ConfigError> save_given_pin_ids(const std::filesystem::path& data_dir,
                                                                          PlivorConfig& config);
std::uint64_t hash_config_bytes(std::string_view text);

// The number of receivers, or the change handed back when there were none.
std::expected<std::size_t, ConfigChange> broadcast_config_change(ConfigChannel& channel, ConfigChange change);

// Data-folder paths; none touches the disk.
std::filesystem::path updates_cache_dir(const std::filesystem::path& data_dir);
std::filesystem::path store_journal_path(const std::filesystem::path& data_dir);
std::filesystem::path store_receipts_path(const std::filesystem::path& data_dir);
std::filesystem::path icon_cache_dir(const std::filesystem::path& data_dir);

// What the store and the file watcher share under the lock.
struct ConfigState {
  PlivorConfig config;
  std::uint64_t written_hash = 0;
  // Set when the watcher refused a hand edit; the next save keeps that text as
  // config.json.rejected before overwriting it.
  bool refused_edit = false;
};

struct SharedConfigState {
  std::mutex mutex;
  ConfigState state;
};

// Sets written_hash to the hash of `bytes`, then replaces the configuration. Lock held.
void replace_config_state(ConfigState& state, std::string_view bytes, PlivorConfig config);

class ReloadSettler;

struct WatcherOptions {
  std::chrono::milliseconds debounce{500};
  // Where hand edits are followed; none: the document is loaded and saved but not followed (a
  // tool that sets one value and ends).
  boost::asio::any_io_executor executor;
  // Ends the following when cancelled (the runtime's token): the settler and the notifier are
  // dropped then, while the runtime still runs, so an owner kept past the runtime touches neither.
  // A token given here must be cancelled by the runtime's stop: its wait keeps the runtime busy.
  std::optional<runtime::CancellationToken> stop;
};

class ConfigWatcher {
 public:
  // Loads the document, starts watching the data folder (with an executor) and returns the one
  // owner. Following ends with the stop token or with the last reference, whichever comes first;
  // with a token that never fires the executor's context must outlive the owner.
  static std::expected<std::shared_ptr<ConfigWatcher>, ConfigError> spawn(const std::filesystem::path& data_dir,
                                                                          WatcherOptions options = {});
  ~ConfigWatcher();
  ConfigWatcher(const ConfigWatcher&) = delete;
  ConfigWatcher& operator=(const ConfigWatcher&) = delete;

  const std::filesystem::path& config_dir() const { return config_dir_; }
  PlivorConfig current_config() const;
  ConfigChannel::Receiver subscribe() { return changes_->subscribe(); }
  // Changes broadcast so far.
  std::uint64_t changes_sent() const { return changes_->sent_count(); }

  // The one write path. `change` sees the current configuration and returns
  // `std::expected<std::pair<PlivorConfig, Outcome>, E>`; its error comes back unchanged, a failed
  // save as ConfigError. A result equal to the current configuration writes and sends nothing.
  template <class F>
  auto update(F&& change) {
    using Result = std::invoke_result_t<F&, const PlivorConfig&>;
    using Pair = typename Result::value_type;
    using Outcome = typename Pair::second_type;
    using Error = typename Result::error_type;
    using Out = std::expected<Outcome, std::variant<Error, ConfigError>>;
    std::lock_guard lock(shared_->mutex);
    take_pending_edit_locked();
    Result result = change(std::as_const(shared_->state.config));
    if (!result) return Out(std::unexpect, std::in_place_index<0>, std::move(result.error()));
    auto& [next, outcome] = *result;
    if (auto failed = commit_locked(std::move(next))) {
      return Out(std::unexpect, std::in_place_index<1>, std::move(*failed));
    }
    return Out(std::move(outcome));
  }

  // `active` false adds the id to pluginsDeactivated, true removes every copy of it. Whether the
  // list changed.
  std::expected<bool, ConfigError> set_plugin_deactivated(std::string_view plugin_id, bool active);

 private:
  ConfigWatcher() = default;
  // A hand edit saved moments ago, which the watcher has not read yet, is taken before a change is
  // made on top of it, so the program's own save never writes over it; the lock is held.
  void take_pending_edit_locked();
  // Steps compare, encode, save, replace and broadcast of the write path; the lock is held.
  std::optional<ConfigError> commit_locked(PlivorConfig next);

  std::filesystem::path config_dir_;
  std::shared_ptr<SharedConfigState> shared_;
  std::shared_ptr<ConfigChannel> changes_;
  struct Following;  // the settler and the notifier, ended once
  std::shared_ptr<Following> following_;
};

}  // namespace plivor::config
