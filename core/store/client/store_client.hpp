#pragma once
// The Community Store client, held through shared handles: setup keeps one, the MCP server state
// another, and every running refresh, install or detail request; the client goes with the last.
// It holds the store's settings and handles, the verified catalog in memory, the store change
// channel and the three locks of store work; it does no network traffic of its own.
//
// Threads: settings and handles are read without locking from any thread. `state` is read and
// written only under `state_mutex`, held for short copies, never across a suspension. Where
// more than one asynchronous lock is held the order is refresh_lock, receipts_lock, then
// install_lock, which is only ever tried.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/runtime/async_mutex.hpp"
#include "core/runtime/broadcast_channel.hpp"
#include "core/runtime/runtime.hpp"
#include "core/semver/semver.hpp"
#include "core/store/catalog.hpp"
#include "core/store/catalog_signature.hpp"
#include "core/store/store_error.hpp"
#include "core/store/store_http.hpp"
#include "core/store/view.hpp"
#include "core/text/url/url.hpp"

namespace plivor::config {
class ConfigWatcher;
}
namespace plivor::plugins {
class PluginSupervisor;
struct SupervisorTaskList;
}  // namespace plivor::plugins

namespace plivor::store {

inline constexpr std::string_view store_log_target = "plivor_core::store";
inline constexpr std::size_t store_change_capacity = 16;

enum class StoreChangeReason { refresh, install, remove };

struct StoreChange {
  StoreChangeReason reason = StoreChangeReason::refresh;
  CatalogState catalog_state = CatalogState::unavailable;
};

// The catalog and what depends on it. `listing` and `listing_sha256` are present together; the
// digest is that of the bytes the listing was read from.
struct StoreState {
  CatalogState catalog_state = CatalogState::unavailable;
  std::optional<Listing> listing;
  std::optional<std::string> listing_sha256;
  std::optional<std::string> etag;
  std::optional<std::uint64_t> fetched_at;  // Unix milliseconds
  std::optional<std::string> last_error;
  // What kind of failure `last_error` is, in words the settings window explains: "offline",
  // "signature" or "other"; none after a refresh that worked or before the first one.
  std::optional<std::string> last_problem;
  std::optional<InstallProgress> pending;
  // Per-catalog caches, emptied whenever a refresh installs a new catalog: parsed detail files
  // by their listed SHA-256, and verified theme files likewise.
  std::map<std::string, Detail> details;
  std::map<std::string, std::string> theme_files;
};

struct StoreClientSettings {
  text::Url endpoint;       // https, its path ending in "/"
  std::string app_version;  // SemVer text
  StoreKey public_key;
  std::set<std::string> builtin_plugins;
};

class StoreClient {
 public:
  StoreClient() = default;
  StoreClient(const StoreClient&) = delete;
  StoreClient& operator=(const StoreClient&) = delete;
  virtual ~StoreClient() = default;

  std::filesystem::path data_dir;
  text::Url endpoint;
  StoreKey public_key;
  std::shared_ptr<config::ConfigWatcher> config;
  std::shared_ptr<plugins::PluginSupervisor> supervisor;
  std::shared_ptr<plugins::SupervisorTaskList> plugin_tasks;  // only held
  std::shared_ptr<StoreHttp> http;
  semver::SemVer app_version;
  std::optional<std::string> host_os;
  std::set<std::string> builtin_plugins;
  // Where file work and digests run; none: in the caller.
  runtime::Runtime* blocking = nullptr;

  std::mutex state_mutex;
  StoreState state;

  runtime::BroadcastChannel<StoreChange> changes{store_change_capacity};
  runtime::AsyncMutex refresh_lock;
  runtime::AsyncMutex receipts_lock;
  runtime::AsyncMutex install_lock;  // tried, never waited for
};

using StoreClientHandle = std::shared_ptr<StoreClient>;

// Checks the settings, loads and verifies the cached catalog, and builds the client; the only
// failures are StoreError::Endpoint. Synchronous, once, during setup.
std::expected<StoreClientHandle, StoreError> open_store_client(std::filesystem::path data_dir,
                                                               std::shared_ptr<config::ConfigWatcher> config,
                                                               std::shared_ptr<plugins::PluginSupervisor> supervisor,
                                                               std::shared_ptr<plugins::SupervisorTaskList> plugin_tasks,
                                                               std::shared_ptr<StoreHttp> http,
                                                               StoreClientSettings settings);

// A receiver of every store change sent from now on.
runtime::BroadcastChannel<StoreChange>::Receiver subscribe_store_changes(StoreClient& client);

// "offline" for a store that could not be reached, "signature" for a catalog or key the verifier
// refused, "other" for the rest.
std::string catalog_problem_of(const StoreError& error);

// Sends {reason, the catalog state now}; with no receiver it only logs at debug.
void broadcast_store_change(StoreClient& client, StoreChangeReason reason);

// Runs `f` where the client's file work runs: its blocking pool, else in place.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> blocking_work(StoreClient& client, F f) {
  if (client.blocking) co_return co_await client.blocking->run_blocking(std::move(f));
  co_return f();
}

// "cannot <action> <path>: <error>".
StoreError io_error_with_path(std::string action, const std::filesystem::path& path, const std::error_code& error);

}  // namespace plivor::store

namespace plivor::json {

template <>
struct EnumNames<store::StoreChangeReason> {
  static constexpr std::array<std::pair<store::StoreChangeReason, std::string_view>, 3> values{
      {{store::StoreChangeReason::refresh, "refresh"},
       {store::StoreChangeReason::install, "install"},
       {store::StoreChangeReason::remove, "remove"}}};
};

}  // namespace plivor::json
