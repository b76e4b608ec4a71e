/*
 * Keeps the held catalog up to date and the disk in step with it. `refresh_catalog` holds
 * `refresh_lock` from start to end: it fetches and verifies, records the outcome in the shared
 * state, and on success applies the block list and drops receipts of vanished items. It then
 * broadcasts the change and builds the overview, whether the fetch worked or not. A new listing
 * replaces the old one only after its signature has passed, so a failure leaves the earlier
 * listing in place. The state lock is taken in short spans between the suspensions.
 */
#include "core/store/client/refresh.hpp"
#include "core/text/quote.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "core/hash/sha256.hpp"
#include "core/logging/log.hpp"
#include "core/runtime/clock.hpp"
#include "core/store/client/block_list.hpp"
#include "core/store/catalog_cache.hpp"
#include "core/store/catalog_signature.hpp"
#include "core/store/journal.hpp"
#include "core/store/receipts.hpp"
#include "core/store/client/store_overview.hpp"
#include "core/text/percent.hpp"

namespace plivor::store {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

// Encodes byte by byte and leaves only letters, digits and `-._~` as they are: "a/b" becomes
// "a%2Fb", and the two UTF-8 bytes of "é" become "%C3%A9".
void append_segment(std::string& out, std::string_view segment) {
  static constexpr char hex[] = "0123456789ABCDEF";
  for (const char c : segment) {
    // Plain `char` may be signed; without the cast a byte above 0x7F could be negative and `b >>
    // 4` would index outside `hex`.
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
        b == '_' || b == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 0xF]);
    }
  }
}

// What became of a receipt's item on disk: there, gone, or not to be judged now.
enum class Presence { present, gone, unknown };

// A path that exists but is no folder counts as gone. Only ENOENT and ENOTDIR prove absence;
// another error, such as a refused permission, gives `unknown`, so that a passing fault does not
// cost a receipt.
Presence plugin_folder_presence(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? Presence::present : Presence::gone;
  return errno == ENOENT || errno == ENOTDIR ? Presence::gone : Presence::unknown;
}

Presence theme_file_presence(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) return S_ISREG(st.st_mode) ? Presence::present : Presence::gone;
  return errno == ENOENT || errno == ENOTDIR ? Presence::gone : Presence::unknown;
}

// Reads `errno` as the caller's failed `stat` left it, so no other system call may be put between
// that `stat` and this one.
void warn_undecided(std::string_view kind, const std::string& name, const fs::path& path) {
  logging::warn(refresh_log_target, "cannot tell whether a store item is still installed; keeping its receipt",
                {{kind, name}, {"path", path}, {"error", std::string(std::strerror(errno))}});
}

// Only collects the ids; the caller drops the receipts afterwards, so the map is not changed while
// it is walked.
std::vector<std::string> plugin_receipts_to_drop(const fs::path& data_dir, const Receipts& receipts) {
  std::vector<std::string> out;
  for (const auto& [id, receipt] : receipts.plugins) {
    const fs::path folder = data_dir / "plugins" / id;
    switch (plugin_folder_presence(folder)) {
      case Presence::gone: out.push_back(id); break;
      case Presence::unknown: warn_undecided("plugin", id, folder); break;
      case Presence::present: break;
    }
  }
  return out;
}

std::vector<std::string> theme_receipts_to_drop(const fs::path& data_dir, const Receipts& receipts) {
  std::vector<std::string> out;
  for (const auto& [name, receipt] : receipts.themes) {
    const fs::path file = data_dir / "themes" / (name + ".json");
    switch (theme_file_presence(file)) {
      case Presence::gone: out.push_back(name); break;
      case Presence::unknown: warn_undecided("theme", name, file); break;
      case Presence::present: break;
    }
  }
  return out;
}

// A downloaded catalog that is not yet verified. It stays apart from the client's state until its
// digest matches the held one or its signature passes.
struct NewCatalog {
  std::string bytes;
  std::string sha256;
  std::optional<std::string> etag;
};

// Ends in one of three ways: the held catalog is confirmed by a 304 or by equal bytes, a new one
// is verified and swapped in, or an error returns with the held listing untouched. The caller must
// hold `refresh_lock`, since the state is read and written in several separate lock spans.
asio::awaitable<std::expected<void, StoreError>> fetch_verified_catalog(StoreClient& client,
                                                                         std::optional<std::string> etag) {
  static const std::vector<std::string> catalog_path{"catalog-v1.json"};
  static const std::vector<std::string> signature_path{"catalog-v1.json.sig"};
  auto catalog_url = join_store_url(client, catalog_path);
  if (!catalog_url) co_return std::unexpected(std::move(catalog_url.error()));
  // Noted before `etag` is moved into the request, after which it can no longer tell whether a tag
  // was sent.
  const bool conditional = etag.has_value();
  auto answer = co_await client.http->get(*catalog_url, std::move(etag), catalog_body_limit);
  if (!answer) co_return std::unexpected(StoreError::from(std::move(answer.error())));
  if (std::holds_alternative<NotModified>(*answer)) {
    if (!conditional) {
      // A 304 without a held catalog would leave the store "fresh" with nothing in it.
      {
        std::lock_guard lock(client.state_mutex);
        client.state.etag.reset();
      }
      co_return std::unexpected(StoreError::from(FetchError::other(std::string(not_modified_without_catalog_text))));
    }
    // No new tag is passed, so the held one stays, and the fetch time becomes now.
    mark_catalog_fresh(client, std::nullopt, std::nullopt);
    co_return std::expected<void, StoreError>{};
  }
  auto& fetched = std::get<Fetched>(*answer);
  NewCatalog fresh{std::move(fetched.body), {}, std::move(fetched.etag)};
  fresh.sha256 = hash::sha256_hex(fresh.bytes);
  bool same = false;
  {
    std::lock_guard lock(client.state_mutex);
    // Equal digests mean the held listing was read from these very bytes. The signature request,
    // the cache write and the clearing of the detail caches are then all skipped; only the tag,
    // the time and the state move on.
    same = client.state.listing && client.state.listing_sha256 == fresh.sha256;
  }
  if (same) {
    mark_catalog_fresh(client, std::move(fresh.etag), std::nullopt);
    co_return std::expected<void, StoreError>{};
  }

  auto signature_url = join_store_url(client, signature_path);
  if (!signature_url) co_return std::unexpected(std::move(signature_url.error()));
  auto signature_answer = co_await client.http->get(*signature_url, std::nullopt, signature_body_limit);
  if (!signature_answer) co_return std::unexpected(StoreError::from(std::move(signature_answer.error())));
  if (std::holds_alternative<NotModified>(*signature_answer)) {
    co_return std::unexpected(StoreError::from(FetchError::other(std::string(signature_answered_304_text))));
  }
  const std::string signature = text::decode_utf8_lossy(std::get<Fetched>(*signature_answer).body);
  // Nothing has been written to disk or to the state before this point, so a refused signature
  // leaves both as they were.
  auto listing = verify_catalog(fresh.bytes, signature, client.public_key);
  if (!listing) co_return std::unexpected(StoreError::from(std::move(listing.error())));

  // Taken once, so that the cached metadata and `fetched_at` in memory carry the same time.
  const std::uint64_t now = unix_millis_now();
  // The lambda borrows locals of this coroutine, which is sound because the coroutine waits here
  // until the work is done.
  co_await blocking_work(client, [&] {
    cache_catalog(client.data_dir, fresh.bytes, signature, CatalogMeta{fresh.etag, now});
    return 0;
  });
  logging::info(refresh_log_target, "fetched and verified the Community Catalog",
                {{"items", listing->items.size()},
                 {"blocked", listing->blocklist.size()},
                 {"generated_at", listing->generated_at}});
  {
    // Listing, digest and emptied caches change within one hold of the lock, so no reader sees the
    // new listing with the old digest. The log line above has to come first, since the listing is
    // moved away here.
    std::lock_guard lock(client.state_mutex);
    client.state.listing = std::move(*listing);
    client.state.listing_sha256 = std::move(fresh.sha256);
    client.state.details.clear();
    client.state.theme_files.clear();
  }
  mark_catalog_fresh(client, std::move(fresh.etag), now);
  co_return std::expected<void, StoreError>{};
}

}  // namespace

std::uint64_t unix_millis_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A negative count cast to unsigned would turn into a time in the far future.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Works on text and parses the result at the end. With an endpoint whose path is "/store/", the
// segments "items", "theme" and "a b" give the path "/store/items/theme/a%20b".
std::expected<text::Url, StoreError> join_store_url(const StoreClient& client, std::span<const std::string> segments) {
  std::string href = client.endpoint.serialize();
  if (client.endpoint.query || client.endpoint.fragment || !href.ends_with('/'))
    return std::unexpected(StoreError::endpoint(href + " must end with a slash, without a query or fragment"));
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::string& segment = segments[i];
    // Encoding leaves dots alone, so "." or ".." would reach the URL parser as a step within the
    // path instead of a name.
    if (segment.empty() || segment == "." || segment == "..")
      return std::unexpected(StoreError::endpoint("the path segment " + text::quote_escaped(segment) + " cannot be joined"));
    // The endpoint already ends in a slash, so the first segment gets none.
    if (i > 0) href.push_back('/');
    append_segment(href, segment);
  }
  auto url = text::parse_url(href);
  if (!url) return std::unexpected(StoreError::endpoint(url.error()));
  return std::move(*url);
}

// Leaves `last_problem` alone; `refresh_catalog` clears that itself after a successful fetch.
void mark_catalog_fresh(StoreClient& client, std::optional<std::string> etag, std::optional<std::uint64_t> at) {
  const std::uint64_t when = at ? *at : unix_millis_now();
  std::lock_guard lock(client.state_mutex);
  if (etag) client.state.etag = std::move(etag);
  client.state.fetched_at = when;
  client.state.last_error.reset();
  client.state.catalog_state = CatalogState::fresh;
}

// Reads the receipts only after it has the receipts lock, so the decision to drop one rests on
// what the previous holder left behind.
asio::awaitable<void> reconcile_receipts(StoreClient& client) {
  auto receipts_guard = co_await client.receipts_lock.lock();
  co_await blocking_work(client, [&] {
    const Receipts receipts = load_store_receipts(client.data_dir);
    // Tried and not waited for, as the lock order demands. While an install holds it, plugin
    // receipts are left for a later refresh; theme receipts are still checked below. The guard
    // lives only as long as this `if`.
    if (auto install = client.install_lock.try_lock()) {
      for (const auto& id : plugin_receipts_to_drop(client.data_dir, receipts)) {
        if (drop_receipt_after_remove(client.data_dir, id))
          logging::info(refresh_log_target, "its folder is gone; dropped the store receipt", {{"plugin", id}});
      }
    }
    for (const auto& name : theme_receipts_to_drop(client.data_dir, receipts)) {
      logging::info(refresh_log_target, "its file is gone; dropping the store receipt", {{"theme", name}});
      drop_theme_receipt(client.data_dir, name);
    }
    return 0;
  });
}

asio::awaitable<StoreOverview> build_store_overview_async(StoreClient& client) {
  co_return co_await blocking_work(client, [&] { return build_store_overview(client); });
}

// Turns a fetch error into state instead of passing it on, so callers that need to know must read
// `catalog_state` afterwards.
asio::awaitable<StoreOverview> refresh_catalog(StoreClientHandle client) {
  auto refresh_guard = co_await client->refresh_lock.lock();
  std::optional<std::string> etag;
  {
    std::lock_guard lock(client->state_mutex);
    // A tag without the catalog it came with must not be sent.
    if (client->state.listing) etag = client->state.etag;
  }
  auto fetched = co_await fetch_verified_catalog(*client, std::move(etag));
  if (!fetched) {
    const std::string text = fetched.error().text();
    {
      std::lock_guard lock(client->state_mutex);
      // A listing that was held before the failure is kept and called stale; with none, the store
      // is unavailable.
      client->state.catalog_state = client->state.listing ? CatalogState::stale : CatalogState::unavailable;
      client->state.last_error = text;
      client->state.last_problem = catalog_problem_of(fetched.error());
    }
    logging::warn(refresh_log_target, "could not refresh the Community Catalog; showing the last verified one",
                  {{"endpoint", client->endpoint.serialize()}, {"error", text}});
  } else {
    {
      std::lock_guard lock(client->state_mutex);
      client->state.last_problem.reset();
    }
    {
      // The guard must end with this block: `reconcile_receipts` takes the same lock itself and
      // would otherwise wait for its own caller.
      auto receipts_guard = co_await client->receipts_lock.lock();
      std::optional<Listing> listing;
      {
        std::lock_guard lock(client->state_mutex);
        // Copied so that the block list can be enforced, with its blocking work, without holding
        // the state lock.
        listing = client->state.listing;
      }
      if (listing) {
        co_await blocking_work(*client, [&] {
          enforce_block_list(*client, *listing);
          return 0;
        });
      }
    }
    co_await reconcile_receipts(*client);
  }
  // Sent after failures too, and only once the state and the receipts are settled, so a subscriber
  // that reads the store on this signal sees the finished result.
  broadcast_store_change(*client, StoreChangeReason::refresh);
  co_return co_await build_store_overview_async(*client);
}

// The pause is counted from the end of a refresh, so slow ones do not pile up, and a failed one
// waits the same six hours as a good one. `clock` is held by reference and must outlive the
// coroutine.
asio::awaitable<void> startup_catalog_refresh(StoreClientHandle client, runtime::Clock& clock) {
  co_await clock.sleep_for(first_background_refresh);
  for (;;) {
    co_await refresh_catalog(client);
    co_await clock.sleep_for(background_refresh_interval);
  }
}

}  // namespace plivor::store
