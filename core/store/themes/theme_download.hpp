// The fetch of a listed theme file: the address must be the one the listing implies (GitHub's
// raw host, the repository, a full commit id and the path), the bytes must have the listed
// SHA-256, and verified files are kept in memory by that digest, so a preview followed by an
// install fetches once. Part of the store client's work; see store_client.hpp for its locks.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/store/catalog.hpp"
#include "core/store/client/store_client.hpp"
#include "core/store/store_error.hpp"

namespace plivor::store {

// Verified theme files kept at most; an insert into a full cache empties it first.
inline constexpr std::size_t theme_file_cache_limit = 32;

// "https://raw.githubusercontent.com/<nameWithOwner>/<commit>/<path>", joined as listed.
std::string expected_theme_file_url(const ThemeEntry& theme);

// The verified bytes: from the cache, else fetched (at most 512 KiB) and checked.
boost::asio::awaitable<std::expected<std::string, StoreError>> download_listed_theme(StoreClient& client, ThemeEntry theme);

}  // namespace plivor::store
