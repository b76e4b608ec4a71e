/*
 * Checks that a signed catalog kept under a data folder's store folder loads only while its
 * signature and schema hold. Each test gets a fresh key pair and two temporary folders: work_ for
 * the keys and the signing input, data_ for the cache under test. A test fills the cache through
 * cache_catalog or by hand, calls load_cached_catalog, then looks at the result, the files left on
 * disk and the captured log events. The minisign program has to be on the path, because SetUp and
 * sign run it through the shell.
 */
#include "core/store/catalog_cache.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/files/temp_dir.hpp"
#include "core/hash/sha256.hpp"
#include "core/logging/capture.hpp"

namespace plivor::store {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error, so a missing file only shows
// up when the text is compared.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void put(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the bytes are on file before the
  // next call reads them. An existing file is truncated first.
  std::ofstream(path, std::ios::binary) << text;
}

// A key pair of the real minisign, and catalogs signed with it.
class CatalogCache : public ::testing::Test {
 protected:
  void SetUp() override {
    // -W makes a key without a password; otherwise minisign would stop and ask for one.
    const std::string keys = "minisign -G -W -p " + (work_.path() / "k.pub").string() + " -s " + (work_.path() / "k.key").string();
    ASSERT_EQ(std::system((keys + " >/dev/null").c_str()), 0);
    const std::string pub = slurp(work_.path() / "k.pub");
    // The first line of the key file is a comment. The key on the second line is 42 bytes, which
    // take 56 base64 characters, so the count also leaves the final line feed out.
    auto key = decode_store_key(pub.substr(pub.find('\n') + 1, 56));
    ASSERT_TRUE(key) << key.error().message();
    key_ = *key;
  }
  // Each call overwrites c.json and c.sig, so only the returned text outlives the next call. A
  // failed run is recorded with EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  std::string sign(std::string_view catalog) {
    put(work_.path() / "c.json", catalog);
    const std::string cmd = "minisign -S -s " + (work_.path() / "k.key").string() + " -m " +
                            (work_.path() / "c.json").string() + " -x " + (work_.path() / "c.sig").string();
    EXPECT_EQ(std::system((cmd + " >/dev/null").c_str()), 0);
    return slurp(work_.path() / "c.sig");
  }
  fs::path store() const { return data_.path() / "store"; }
  std::vector<logging::CapturedEvent> discarded() const {
    return capture_.find(refresh_log_target, "discarding the cached catalog; it no longer verifies");
  }

  files::TempDir work_{"plivor-cache-keys"};
  files::TempDir data_{"plivor-cache-data"};
  StoreKey key_;
  logging::ScopedCapture capture_;
};

constexpr std::string_view kCatalog = R"({"generatedAt":"2026-12-01","items":[]})";

TEST_F(CatalogCache, MetaWrittenFormAndReadingRules) {
  EXPECT_EQ(encode_catalog_meta({}), "{\n  \"etag\": null,\n  \"fetchedAt\": null\n}");
  EXPECT_EQ(encode_catalog_meta({"W/\"a\"", 17}), "{\n  \"etag\": \"W/\\\"a\\\"\",\n  \"fetchedAt\": 17\n}");
  // One bad member refuses the whole text: with fetchedAt -1 the good etag is lost too. Unknown
  // members such as z are skipped, a repeated one is refused, and white space may surround the
  // object but other text may not follow it.
  const struct {
    std::string_view text;
    std::optional<std::string> etag;
    std::optional<std::uint64_t> fetched_at;
    bool valid;
  } cases[] = {
      {"", {}, {}, false},
      {"{}", {}, {}, true},
      {R"({"etag":"x","fetchedAt":-1})", {}, {}, false},
      {R"({"etag":"x","fetchedAt":1.5})", {}, {}, false},
      {R"({"etag":null,"fetchedAt":5,"z":[1]})", {}, 5, true},
      {R"({"etag":"a","etag":"b"})", {}, {}, false},
      {" {\"etag\":\"t\"} \n", "t", {}, true},
      {R"({"etag":"t"} x)", {}, {}, false},
  };
  for (const auto& c : cases) {
    const auto meta = read_catalog_meta(c.text);
    ASSERT_EQ(meta.has_value(), c.valid) << c.text;
    if (!meta) continue;
    EXPECT_EQ(meta->etag, c.etag) << c.text;
    EXPECT_EQ(meta->fetched_at, c.fetched_at) << c.text;
  }
}

TEST_F(CatalogCache, WritesThreeFilesAndLoadsThemBack) {
  const std::string sig = sign(kCatalog);
  cache_catalog(data_.path(), kCatalog, sig, {"\"v1\"", 42});
  EXPECT_EQ(slurp(store() / "catalog.json"), kCatalog);
  EXPECT_EQ(slurp(store() / "catalog.json.sig"), sig);
  auto cached = load_cached_catalog(data_.path(), key_);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->listing.generated_at, "2026-12-01");
  EXPECT_EQ(cached->sha256, hash::sha256_hex(kCatalog));
  EXPECT_EQ(cached->meta.etag, "\"v1\"");
  EXPECT_EQ(cached->meta.fetched_at, 42u);

  // A meta file that breaks a rule gives neither field; the catalog still loads.
  put(store() / "catalog.meta.json", R"({"etag":"x","fetchedAt":-1})");
  cached = load_cached_catalog(data_.path(), key_);
  ASSERT_TRUE(cached);
  EXPECT_FALSE(cached->meta.etag || cached->meta.fetched_at);
  EXPECT_TRUE(discarded().empty());
}

TEST_F(CatalogCache, MissingOrUnreadablePartsGiveNoCatalogAndTouchNothing) {
  EXPECT_FALSE(load_cached_catalog(data_.path(), key_));
  put(store() / "catalog.json", kCatalog);
  EXPECT_FALSE(load_cached_catalog(data_.path(), key_));
  EXPECT_TRUE(fs::exists(store() / "catalog.json"));
  // These two bytes never occur in UTF-8, so this signature file exists but cannot be read as
  // text.
  put(store() / "catalog.json.sig", "\xff\xfe");
  EXPECT_FALSE(load_cached_catalog(data_.path(), key_));
  EXPECT_TRUE(fs::exists(store() / "catalog.json.sig"));
  EXPECT_TRUE(capture_.events().empty());
}

TEST_F(CatalogCache, ACacheThatNoLongerVerifiesIsDeleted) {
  // The first row signs the catalog of 2026-12-01 but stores one that says 2026-12-02, so the
  // signature fails. The second row is signed correctly and fails only on its schema.
  const struct {
    std::string catalog;
    std::string signed_text;
    std::string error;
  } cases[] = {
      {"{\"generatedAt\":\"2026-12-02\",\"items\":[]}", std::string(kCatalog),
       "catalog signature rejected (The signature verification failed); the catalog was altered or signed by another key"},
      {R"({"schema":2,"generatedAt":"g"})", R"({"schema":2,"generatedAt":"g"})",
       "catalog schema 2 is not supported (this plivor reads schema 1)"},
  };
  for (const auto& c : cases) {
    // Events of the previous row would otherwise add to the single hit expected below.
    capture_.clear();
    const std::string sig = sign(c.signed_text);
    put(store() / "catalog.json", c.catalog);
    put(store() / "catalog.json.sig", sig);
    EXPECT_FALSE(load_cached_catalog(data_.path(), key_));
    const auto hits = discarded();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(*hits[0].field("path"), (store() / "catalog.json").string());
    EXPECT_EQ(*hits[0].field("error"), c.error);
    // Both files are gone but the folder itself stays; is_empty would throw if it did not exist.
    EXPECT_TRUE(fs::is_empty(store()));
    EXPECT_TRUE(capture_.find(refresh_log_target, "could not remove a stale catalog file").empty());
  }
}

}  // namespace
}  // namespace plivor::store
