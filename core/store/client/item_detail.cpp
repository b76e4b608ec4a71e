/*
 * Loads one item's detail in three stages: find the listed digest under the state lock, take the
 * parsed detail from the cache or fetch and check it, then join it with the item's entry from a
 * newly built overview. The digest is both the proof of the fetched bytes and the cache key. The
 * state lock is taken twice for short spans and is free during the fetch and the overview build,
 * so the listing may change in between.
 */
#include "core/store/client/item_detail.hpp"

#include <vector>

#include "core/hash/sha256.hpp"
#include "core/json/typed_read.hpp"
#include "core/store/readme_html.hpp"
#include "core/store/client/refresh.hpp"

namespace plivor::store {

namespace asio = boost::asio;

asio::awaitable<std::expected<StoreDetail, StoreError>> load_item_detail(StoreClientHandle client, ItemKind kind,
                                                                         std::string id) {
  std::string digest;
  std::optional<Detail> detail;
  {
    std::lock_guard lock(client->state_mutex);
    const auto& listing = client->state.listing;
    if (!listing) co_return std::unexpected(StoreError::of(StoreError::Kind::NoCatalog));
    // Points into the held listing, so it is valid only inside this block; the digest is copied
    // out before the lock goes.
    const Entry* listed = nullptr;
    for (const auto& entry : listing->items) {
      if (entry.kind() == kind && entry.meta().id == id) {
        listed = &entry;
        break;
      }
    }
    if (listed == nullptr) {
      StoreError e = StoreError::of(StoreError::Kind::Unknown);
      e.id = id;
      co_return std::unexpected(std::move(e));
    }
    digest = listed->meta().detail_sha256;
    if (const auto cached = client->state.details.find(digest); cached != client->state.details.end())
      detail = cached->second;
  }
  if (!detail) {
    const std::vector<std::string> path{"items", std::string(json::enum_name(kind)), id + ".json"};
    auto url = join_store_url(*client, path);
    if (!url) co_return std::unexpected(std::move(url.error()));
    auto answer = co_await client->http->get(*url, std::nullopt, detail_body_limit);
    if (!answer) co_return std::unexpected(StoreError::from(std::move(answer.error())));
    const std::string body = std::holds_alternative<Fetched>(*answer) ? std::get<Fetched>(*answer).body : std::string();
    // The digest vouches for the bytes before anything reads them.
    if (hash::sha256_hex(body) != digest) {
      StoreError e = StoreError::of(StoreError::Kind::DigestMismatch);
      e.what = "the detail file";
      e.id = id;
      co_return std::unexpected(std::move(e));
    }
    auto parsed = json::from_text<Detail>(body);
    if (!parsed) co_return std::unexpected(StoreError::from(CatalogError::parse_error(std::move(parsed.error()))));
    detail = std::move(*parsed);
    // This guard ends with the enclosing `if`, before the next suspension. Two requests may have
    // fetched the same item at once; the later one overwrites an entry whose bytes had the same
    // digest.
    std::lock_guard lock(client->state_mutex);
    client->state.details.insert_or_assign(digest, *detail);
  }

  // The overview is built after the fetch, from the listing held by then. If a refresh has removed
  // the item meanwhile, the loop finds no match and the answer is Unknown.
  StoreOverview overview = co_await build_store_overview_async(*client);
  for (auto& entry : overview.entries) {
    if (entry.kind != kind || entry.id != id) continue;
    StoreDetail out;
    // The README is rendered while `entry` is still whole, because its context is taken from the
    // entry that is moved into the result below.
    if (detail->readme) {
      out.readme = detail->readme;
      out.readme_html = render_readme_html(*detail->readme, readme_context(entry));
    }
    out.entry = std::move(entry);
    out.releases = std::move(detail->releases);
    co_return out;
  }
  StoreError e = StoreError::of(StoreError::Kind::Unknown);
  e.id = std::move(id);
  co_return std::unexpected(std::move(e));
}

}  // namespace plivor::store
