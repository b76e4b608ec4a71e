/*
 * Keeps one catalog on disk as three sibling files and hands it back only after it verifies.
 * cache_catalog stores the bytes as given; load_cached_catalog runs verify_catalog on what it
 * reads back before anything is returned. The entity tag and fetch time travel separately through
 * encode_catalog_meta and read_catalog_meta, so losing them does not cost the catalog.
 */
#include "core/store/catalog_cache.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "core/files/atomic_write.hpp"
#include "core/files/read_file.hpp"
#include "core/hash/sha256.hpp"
#include "core/json/typed_read.hpp"
#include "core/json/writer.hpp"
#include "core/logging/log.hpp"
#include "core/store/store_http.hpp"
#include "core/text/utf8.hpp"

namespace plivor::store {

namespace fs = std::filesystem;

namespace {

// The documents are read with the caps a refresh accepts; the meta file is a few dozen bytes.
constexpr std::size_t meta_file_cap = 64 * 1024;

fs::path store_dir(const fs::path& data_dir) { return data_dir / "store"; }

}  // namespace

std::string encode_catalog_meta(const CatalogMeta& meta) {
  std::string out = "{\n  \"etag\": ";
  // The tag holds its own quotes, so it must be escaped: "abc" is stored as "\"abc\"". An absent
  // tag becomes a bare null.
  if (meta.etag) json::append_escaped(out, *meta.etag);
  else out += "null";
  out += ",\n  \"fetchedAt\": ";
  out += meta.fetched_at ? std::to_string(*meta.fetched_at) : std::string("null");
  out += "\n}";
  return out;
}

std::optional<CatalogMeta> read_catalog_meta(std::string_view text) {
  auto meta = json::from_text<CatalogMeta>(text);
  if (!meta) return std::nullopt;
  return std::move(*meta);
}

void cache_catalog(const fs::path& data_dir, std::string_view catalog, std::string_view signature,
                   const CatalogMeta& meta) {
  const fs::path dir = store_dir(data_dir);
  const std::string meta_text = encode_catalog_meta(meta);
  // The views borrow meta_text, which therefore has to be a named local that outlives the loop. A
  // stop after the first file can leave a new catalog beside an older signature; the next load
  // refuses that pair and clears it.
  const std::pair<fs::path, std::string_view> files[] = {
      {dir / "catalog.json", catalog}, {dir / "catalog.json.sig", signature}, {dir / "catalog.meta.json", meta_text}};
  auto warn = [](const std::string& error) {
    logging::warn(refresh_log_target, "could not cache the catalog; it will be fetched again at the next start",
                  {{"error", error}});
  };
  std::error_code ec;
  fs::create_directories(dir, ec);
  // The error code decides, not the return value, because create_directories also returns false
  // when the folder already exists.
  if (ec) return warn(ec.message());
  for (const auto& [path, bytes] : files) {
    if (auto written = files::write_atomic(path, bytes); !written) return warn(written.error().message());
  }
}

std::optional<CachedCatalog> load_cached_catalog(const fs::path& data_dir, const StoreKey& key) {
  const fs::path dir = store_dir(data_dir);
  const fs::path catalog_path = dir / "catalog.json";
  auto catalog = files::read_file(catalog_path, catalog_body_limit);
  if (!catalog) return std::nullopt;
  auto signature = files::read_file(dir / "catalog.json.sig", signature_body_limit);
  // A missing or unreadable file just means no cache; files are deleted only after a failed
  // verification.
  if (!signature || !text::is_valid_utf8(*signature)) return std::nullopt;

  auto listing = verify_catalog(*catalog, *signature, key);
  if (!listing) {
    logging::warn(refresh_log_target, "discarding the cached catalog; it no longer verifies",
                  {{"path", catalog_path}, {"error", listing.error().message()}});
    for (const fs::path& path : {catalog_path, dir / "catalog.json.sig", dir / "catalog.meta.json"}) {
      struct stat st {};
      // lstat looks at the entry itself, so a dangling symbolic link still counts as present and
      // is removed.
      if (::lstat(path.c_str(), &st) != 0) continue;
      std::error_code ec;
      // remove returns false without an error when the file has already gone, which needs no
      // warning.
      if (!fs::remove(path, ec) && ec) {
        logging::warn(refresh_log_target, "could not remove a stale catalog file", {{"path", path}, {"error", ec.message()}});
      }
    }
    return std::nullopt;
  }

  CatalogMeta meta;
  // Missing or broken meta text leaves both fields empty, and the verified catalog is still
  // returned.
  if (auto text = files::read_file(dir / "catalog.meta.json", meta_file_cap); text && text::is_valid_utf8(*text)) {
    if (auto read = read_catalog_meta(*text)) meta = std::move(*read);
  }
  return CachedCatalog{std::move(*listing), hash::sha256_hex(*catalog), std::move(meta)};
}

}  // namespace plivor::store

namespace plivor::json {

const Record<store::CatalogMeta>& RecordOf<store::CatalogMeta>::record() {
  using store::CatalogMeta;
  static const Record<CatalogMeta> r = Record<CatalogMeta>("CatalogMeta")
                                           .optional("etag", &CatalogMeta::etag)
                                           .optional("fetchedAt", &CatalogMeta::fetched_at)
                                           .ignore_unknown();
  return r;
}

}  // namespace plivor::json
