/*
 * Turns a listing entry into bytes that match its digest. The listed address is compared with one
 * rebuilt from the entry's own fields, then the in-memory cache is consulted, and only a miss goes
 * to the network. A failure on the way leaves the cache as it was.
 */
#include "core/store/themes/theme_download.hpp"

#include <mutex>

#include "core/hash/sha256.hpp"
#include "core/store/git_tree.hpp"
#include "core/store/view_rules.hpp"

namespace plivor::store {

namespace {

StoreError contract(const ThemeEntry& theme, std::string detail) {
  StoreError e = StoreError::of(StoreError::Kind::Contract);
  e.id = theme.meta.id;
  e.detail = std::move(detail);
  return e;
}

}  // namespace

std::string expected_theme_file_url(const ThemeEntry& theme) {
  return "https://" + std::string(github_raw_host) + "/" + theme.meta.repo.name_with_owner + "/" + theme.source.commit +
         "/" + theme.meta.path;
}

boost::asio::awaitable<std::expected<std::string, StoreError>> download_listed_theme(StoreClient& client, ThemeEntry theme) {
  const std::string expected = expected_theme_file_url(theme);
  // This check comes before the cache lookup, so an entry with a wrong address fails even when its
  // digest is already cached.
  if (theme.source.file_url != expected || !is_full_commit_id(theme.source.commit))
    co_return std::unexpected(contract(theme, "fileUrl " + theme.source.file_url + " is not " + expected));
  {
    // The block ends before the co_await below, so the mutex is not held while the coroutine is
    // suspended.
    std::lock_guard lock(client.state_mutex);
    if (const auto cached = client.state.theme_files.find(theme.source.sha256); cached != client.state.theme_files.end())
      co_return cached->second;
  }
  auto url = text::parse_url(theme.source.file_url);
  if (!url) co_return std::unexpected(contract(theme, "fileUrl is not a URL: " + url.error()));
  auto answer = co_await client.http->get(*url, std::nullopt, theme_file_body_limit);
  if (!answer) co_return std::unexpected(StoreError::from(std::move(answer.error())));
  // An answer without a fetched body becomes an empty string and must still pass the digest check.
  std::string body = std::holds_alternative<Fetched>(*answer) ? std::move(std::get<Fetched>(*answer).body) : std::string();
  if (hash::sha256_hex(body) != theme.source.sha256) {
    StoreError e = StoreError::of(StoreError::Kind::DigestMismatch);
    e.what = "the theme file";
    e.id = theme.meta.id;
    co_return std::unexpected(std::move(e));
  }
  std::lock_guard lock(client.state_mutex);
  // With 32 files held, the next insert leaves just one.
  if (client.state.theme_files.size() >= theme_file_cache_limit) client.state.theme_files.clear();
  client.state.theme_files.insert_or_assign(theme.source.sha256, body);
  co_return body;
}

}  // namespace plivor::store
