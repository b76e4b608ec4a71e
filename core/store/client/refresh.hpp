// The catalog refresh: a conditional GET of `catalog-v1.json`, its detached signature when the
// bytes are new, verification, the cache write and the swap of the held listing, then the block
// list and the receipt reconcile, the store change `refresh` and a fresh overview. A refresh
// never fails towards its caller: a failure leaves the catalog `stale` or `unavailable` with
// the failure's text. One refresh at a time (`refresh_lock`); runs on its caller's task.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/runtime/clock.hpp"
#include "core/store/client/store_client.hpp"
#include "core/store/view.hpp"

namespace plivor::store {

inline constexpr std::string_view signature_answered_304_text =
    "the signature endpoint answered 304 to an unconditional request";
inline constexpr std::string_view not_modified_without_catalog_text =
    "the store answered 304 Not Modified, but no verified catalog is held";

// The endpoint with `segments` appended as path segments, each percent-encoded whole, so a
// listed id stays one segment; "." and ".." are refused.
std::expected<text::Url, StoreError> join_store_url(const StoreClient& client, std::span<const std::string> segments);

// Under the state lock: the entity tag replaced when one is given, `fetched_at` set to `at` (or
// now), the last error cleared, the state `fresh`. The listing stays.
void mark_catalog_fresh(StoreClient& client, std::optional<std::string> etag, std::optional<std::uint64_t> at);

// The whole refresh; the overview is built last, still under the refresh lock.
boost::asio::awaitable<StoreOverview> refresh_catalog(StoreClientHandle client);

// Drops the receipts of store plugins whose folder is gone (only while no install runs) and of
// store themes whose file is gone. Waits for the receipts lock itself.
boost::asio::awaitable<void> reconcile_receipts(StoreClient& client);

// The overview built where file work may block (the client's blocking pool, else in place).
boost::asio::awaitable<StoreOverview> build_store_overview_async(StoreClient& client);

inline constexpr std::chrono::seconds first_background_refresh{90};
inline constexpr std::chrono::seconds background_refresh_interval{21'600};

// The background refresh of the process: 90 s after it starts, then 21,600 s after each
// completed refresh, until it is cancelled. Its sleeps run on `clock`.
boost::asio::awaitable<void> startup_catalog_refresh(StoreClientHandle client,
                                                     runtime::Clock& clock = runtime::system_clock());

// Unix milliseconds now; 0 before 1970.
std::uint64_t unix_millis_now();

}  // namespace plivor::store
