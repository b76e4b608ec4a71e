// The catalog cache in the data folder's `store` folder: the last catalog that verified, byte for
// byte, with its signature and `catalog.meta.json` (entity tag and fetch time). It is verified
// again at every start; a cache that no longer verifies is deleted. Blocking file work, logged
// under the refresh's target; called by one refresh at a time and once at start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/record.hpp"
#include "core/store/catalog.hpp"
#include "core/store/catalog_signature.hpp"

namespace plivor::store {

inline constexpr std::string_view refresh_log_target = "plivor_core::store::refresh";

struct CatalogMeta {
  std::optional<std::string> etag;        // verbatim, quotes included
  std::optional<std::uint64_t> fetched_at;  // Unix milliseconds
};

struct CachedCatalog {
  Listing listing;
  std::string sha256;  // of the bytes of catalog.json
  CatalogMeta meta;
};

// The written form: four lines, both keys always, no final line feed.
std::string encode_catalog_meta(const CatalogMeta& meta);
// None when the text breaks any rule, so both fields are then absent.
std::optional<CatalogMeta> read_catalog_meta(std::string_view text);

// Writes catalog.json, catalog.json.sig and catalog.meta.json, each atomically, in that order;
// the first failure is logged and ends it.
void cache_catalog(const std::filesystem::path& data_dir, std::string_view catalog, std::string_view signature,
                   const CatalogMeta& meta);

// The cached catalog when it verifies with `key`; never fails (see the header comment).
std::optional<CachedCatalog> load_cached_catalog(const std::filesystem::path& data_dir, const StoreKey& key);

}  // namespace plivor::store

namespace plivor::json {

template <>
struct RecordOf<store::CatalogMeta> {
  static const Record<store::CatalogMeta>& record();
};

}  // namespace plivor::json
