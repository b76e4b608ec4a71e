/*
 * Builds the store client and serves the small tasks its users share. Opening checks the settings
 * first, then sweeps temporaries and loads the cached catalog, and only then fills the client, so
 * a bad setting fails before any file is touched. A cached catalog starts out as stale and becomes
 * fresh only through a refresh. The other functions hand out change receivers, send changes with
 * the current catalog state, and sort errors into words for display.
 */
#include "core/store/client/store_client.hpp"

#include "core/logging/log.hpp"
#include "core/plugins/supervisor/supervisor.hpp"
#include "core/store/catalog_cache.hpp"
#include "core/store/recovery.hpp"

namespace plivor::store {

std::expected<StoreClientHandle, StoreError> open_store_client(std::filesystem::path data_dir,
                                                               std::shared_ptr<config::ConfigWatcher> config,
                                                               std::shared_ptr<plugins::PluginSupervisor> supervisor,
                                                               std::shared_ptr<plugins::SupervisorTaskList> plugin_tasks,
                                                               std::shared_ptr<StoreHttp> http,
                                                               StoreClientSettings settings) {
  auto version = semver::SemVer::parse(settings.app_version);
  if (!version) return std::unexpected(StoreError::endpoint("app version is not SemVer: " + version.error()));
  // The parsed path is a list of segments, and a trailing slash shows as an empty last one:
  // "/store/" is "store" and "". `join_store_url` appends its segments directly to the endpoint
  // and relies on this.
  const bool slash = !settings.endpoint.opaque_path && !settings.endpoint.path.empty() &&
                     settings.endpoint.path.back().empty();
  if (!slash) return std::unexpected(StoreError::endpoint(settings.endpoint.serialize() + " must end with a slash"));

  // The client owns the store folder's documents from its opening on.
  sweep_store_temporaries(data_dir);
  auto cached = load_cached_catalog(data_dir, settings.public_key);

  auto client = std::make_shared<StoreClient>();
  client->data_dir = std::move(data_dir);
  client->endpoint = std::move(settings.endpoint);
  client->public_key = settings.public_key;
  client->config = std::move(config);
  client->supervisor = std::move(supervisor);
  client->plugin_tasks = std::move(plugin_tasks);
  client->http = std::move(http);
  client->app_version = std::move(*version);
  // This build runs on Linux, and the catalog names systems as it does.
  client->host_os = "linux";
  client->builtin_plugins = std::move(settings.builtin_plugins);
  // Without a usable cache the client still opens, with the state `unavailable` and no listing.
  // With one, listing and digest are set together, so the first refresh can send the stored tag
  // and recognise unchanged bytes.
  if (cached) {
    client->state.catalog_state = CatalogState::stale;
    client->state.listing = std::move(cached->listing);
    client->state.listing_sha256 = std::move(cached->sha256);
    client->state.etag = std::move(cached->meta.etag);
    client->state.fetched_at = cached->meta.fetched_at;
  }
  return client;
}

runtime::BroadcastChannel<StoreChange>::Receiver subscribe_store_changes(StoreClient& client) {
  return client.changes.subscribe();
}

// Goes by the kind of the outer error first and then by the nested one; a fetch that failed for a
// reason other than being offline, or a digest mismatch, falls through to "other".
std::string catalog_problem_of(const StoreError& error) {
  if (error.kind == StoreError::Kind::StoreUnreachable) return "offline";
  if (error.kind == StoreError::Kind::Fetch && error.fetch && error.fetch->kind == FetchError::Kind::Offline) return "offline";
  if (error.kind == StoreError::Kind::Catalog && error.catalog &&
      (error.catalog->kind == CatalogError::Kind::Signature || error.catalog->kind == CatalogError::Kind::Key))
    return "signature";
  return "other";
}

void broadcast_store_change(StoreClient& client, StoreChangeReason reason) {
  CatalogState state;
  {
    // The state is copied and the lock released before sending, so receivers are not woken while
    // the state is locked.
    std::lock_guard lock(client.state_mutex);
    state = client.state.catalog_state;
  }
  if (client.changes.send(StoreChange{reason, state}) == 0) {
    logging::debug(store_log_target, "store change had no subscribers");
  }
}

StoreError io_error_with_path(std::string action, const std::filesystem::path& path, const std::error_code& error) {
  return StoreError::io(std::move(action), path, error.message());
}

}  // namespace plivor::store
