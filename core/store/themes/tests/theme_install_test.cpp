/*
 * Runs theme installs and previews end to end against the fake store HTTP. A Theme describes one
 * listing and its file, list publishes signed catalogs and routes the files, and install and
 * preview drive the client's coroutines to their end. The tests then look at the returned outcome
 * or error text, the files in the data folder, the receipts and the recorded requests. Because
 * reading the request log empties it, the order of those reads matters within a test.
 */
#include "core/store/themes/theme_install.hpp"

#include <gtest/gtest.h>

#include <cctype>

#include "core/config/config_store.hpp"
#include "core/fonts/font_slots.hpp"
#include "core/hash/sha256.hpp"
#include "core/store/receipts.hpp"
#include "core/store/client/refresh.hpp"
#include "core/store/tests/store_fixture.hpp"
#include "core/store/themes/theme_download.hpp"
#include "core/themes/theme_document.hpp"

namespace plivor::store {
namespace {

namespace fs = std::filesystem;
using testing::fetched;
using testing::put;
using testing::slurp;

// Forty lower-case hex digits, the form the address contract demands of a commit.
const std::string commit(40, 'a');
const std::string sand_doc = R"({"--pv-accent": "#123456", "settings": {"layout.margin": 6}})";

// One listing plus the bytes its file really has. Digest and address follow from the other fields
// unless a test overrides them to make the listing disagree with the file.
struct Theme {
  std::string id = "sand";
  std::string version = "1.0.0";
  std::string body = sand_doc;
  std::string commit = std::string(40, 'a');
  std::optional<std::string> file_url;  // none: the listing contract's own
  std::optional<std::string> sha256;    // none: the body's
  // Owner and repository match the nameWithOwner "o/t" that json() writes, so the default address
  // meets the contract.
  std::string url() const { return "https://raw.githubusercontent.com/o/t/" + commit + "/themes/" + id + ".json"; }
  std::string json() const {
    return R"({"kind":"theme","id":")" + id + R"(","name":"N","version":")" + version + R"(","source":{"commit":")" + commit +
           R"(","ref":"v1","fileUrl":")" + file_url.value_or(url()) + R"(","sha256":")" +
           sha256.value_or(hash::sha256_hex(body)) +
           R"("},"author":{"login":"o","url":"u"},"repo":{"id":8,"url":"https://github.com/o/t","nameWithOwner":"o/t"},)"
           R"("path":"themes/)" + id + R"(.json","updatedAt":"t","detailSha256":"d"})";
  }
};

class ThemeInstall : public testing::StoreFixture {
 protected:
  // Routes each file at url(), not at an overridden file_url. A second call replaces the signed
  // catalog, so the next refresh sees the new listing.
  void list(const std::vector<Theme>& themes, std::string_view blocklist = "[]") {
    std::vector<std::string> items;
    for (const auto& t : themes) {
      items.push_back(t.json());
      http_->route(t.url(), fetched(t.body));
    }
    serve(testing::catalog_json("2026-12-01T00:00:00Z", items, blocklist));
  }
  // The version is the one the caller saw in the listing; an install is refused when the catalog
  // now says another.
  std::expected<ThemeInstallOutcome, StoreError> install(StoreClientHandle client, std::string name,
                                                         std::string version = "1.0.0") {
    return run(install_listed_theme(client, std::move(name), std::move(version)));
  }
  // A preview is tied to a commit instead of a version.
  std::expected<themes::ThemePreview, StoreError> preview(StoreClientHandle client, std::string name,
                                                          std::string at = std::string(40, 'a')) {
    return run(store_theme_preview(client, std::move(name), std::move(at)));
  }
  // GETs of theme files, leaving the catalog's out.
  std::size_t file_requests() {
    std::size_t n = 0;
    // Takes the whole log, so catalog requests made so far are dropped as well and the next count
    // starts from zero.
    for (const auto& r : http_->take_requests()) n += r.url.starts_with("https://raw.githubusercontent.com/") ? 1 : 0;
    return n;
  }
  fs::path theme_file(std::string_view name) const { return data() / "themes" / (std::string(name) + ".json"); }
};

TEST_F(ThemeInstall, InstallsTheVerifiedFileWithItsReceipt) {
  list({Theme{}});
  auto client = open();
  // Subscribed before the install, so the refresh that the install makes by itself is seen too.
  auto changes = subscribe_store_changes(*client);
  auto outcome = install(client, "sand");
  ASSERT_TRUE(outcome) << outcome.error().text();
  EXPECT_EQ(outcome->name, "sand");
  EXPECT_EQ(outcome->version, "1.0.0");
  // The client was opened without a configuration, so no theme can count as the active one.
  EXPECT_FALSE(outcome->active);

  const std::string written = slurp(theme_file("sand"));
  EXPECT_NE(written.find("#123456"), std::string::npos);
  auto receipts = read_store_receipts(data());
  ASSERT_TRUE(receipts) << receipts.error();
  const ThemeReceipt& receipt = receipts->themes.at("sand");
  // The receipt holds two digests: one of the bytes the store listed and one of the file as
  // written to the themes folder. The two are checked against different texts because the import
  // may write other bytes than it was given.
  EXPECT_EQ(receipt.source_sha256, hash::sha256_hex(sand_doc));
  EXPECT_EQ(receipt.written_sha256, hash::sha256_hex(written));
  EXPECT_EQ(receipt.commit, commit);
  EXPECT_EQ(receipt.repo_id, 8);
  EXPECT_EQ(receipt.name_with_owner, "o/t");
  EXPECT_EQ(receipt.path, "themes/sand.json");
  EXPECT_GT(receipt.installed_at, 0u);
  // The staged copy has to be gone once the theme is in place.
  EXPECT_FALSE(fs::exists(data() / "store" / "staging" / "sand.json"));

  std::vector<StoreChangeReason> reasons;
  while (auto change = changes.try_recv()) reasons.push_back(change->reason);
  // The order shows that the install first refreshed the catalog and then announced its own
  // change.
  EXPECT_EQ(reasons, (std::vector{StoreChangeReason::refresh, StoreChangeReason::install}));

  // Installed already: nothing newer to install. The same version with other content is an update.
  EXPECT_EQ(install(client, "sand").error().text(),
            R"("sand" is already installed; the catalog has no newer or changed version to install)");
  // The version stays 1.0.0 and only the body, and with it the listed digest, differs. That alone
  // makes the second install go through.
  Theme changed;
  changed.body = R"({"--pv-accent": "#654321"})";
  list({changed});
  ASSERT_TRUE(install(client, "sand"));
  EXPECT_NE(slurp(theme_file("sand")).find("#654321"), std::string::npos);
}

TEST_F(ThemeInstall, TheConfiguredThemeIsReportedActiveAndLeftActive) {
  list({Theme{}});
  // Written before the watcher starts, so the first configuration it holds already names the
  // theme.
  put(data() / "config.json", R"({"theme": "sand"})");
  auto config = config::ConfigWatcher::spawn(data());
  ASSERT_TRUE(config);
  auto client = open(*config);
  auto outcome = install(client, "sand");
  ASSERT_TRUE(outcome) << outcome.error().text();
  EXPECT_TRUE(outcome->active);
  // The install reports the theme as active but leaves the configured name as it was.
  EXPECT_EQ((*config)->current_config().theme, "sand");
}

// Each refusal has to come before the theme file is requested. The catalog itself is fetched,
// which is why only file requests are counted.
TEST_F(ThemeInstall, ChecksBeforeAnythingIsFetched) {
  Theme blocked_paper;
  blocked_paper.id = "paper";
  Theme blocked;
  blocked.id = "dune";
  Theme other_version;
  other_version.id = "reef";
  // The entries also test the order and scope of the checks. "paper" is blocked, yet the
  // compiled-in refusal is reported first. The "sand" entry is for a plugin and must not touch the
  // theme of that name. The "reef" entry covers version 0.1.0 while 1.0.0 is listed.
  list({Theme{}, blocked_paper, blocked, other_version},
       R"([{"kind":"theme","id":"paper","reason":"r"},{"kind":"theme","id":"dune","reason":"ugly"},)"
       R"({"kind":"theme","id":"reef","reason":"old","version":"0.1.0"},{"kind":"plugin","id":"sand","reason":"p"}])");
  auto client = open();
  put(theme_file("mine"), R"({"--pv-accent": "#000000"})");
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"", "1.0.0", R"("" is not a valid id; ids contain only [a-z0-9-])"},
      {"My-Theme", "1.0.0", R"("My-Theme" is not a valid id; ids contain only [a-z0-9-])"},
      {"sand", "1.0", "the listing of \"sand\" changed since you looked (expected 1.0, now 1.0.0); refresh and try again"},
      {"nowhere", "1.0.0", R"("nowhere" is not listed in the catalog; refresh the store)"},
      {"paper", "1.0.0", R"("paper" is a theme compiled into plivor; it cannot be installed from the store)"},
      {"dune", "1.0.0", R"("dune" 1.0.0 is blocked by the store: ugly)"},
  };
  for (const auto& [name, version, text] : cases) {
    auto outcome = install(client, name, version);
    ASSERT_FALSE(outcome) << name;
    EXPECT_EQ(outcome.error().text(), text) << name;
  }
  EXPECT_EQ(file_requests(), 0u);
  ASSERT_TRUE(install(client, "reef")) << "a block of another version does not apply";
  // Drops the file request of the successful install, so that the next count covers only the
  // refusal below.
  http_->take_requests();

  // A file of that name without a receipt is the user's, also when the receipts do not read.
  Theme mine;
  mine.id = "mine";
  list({mine});
  // With unreadable receipts the store cannot tell whether it wrote the file, so the file has to
  // be treated as the user's and kept.
  put(data() / "store" / "installed.json", "{broken");
  EXPECT_EQ(install(client, "mine").error().text(), "a theme named \"mine\" exists in " + theme_file("mine").string() +
                                                        " without a store receipt; the store never replaces it — delete it first");
  EXPECT_EQ(file_requests(), 0u);

  // Holds the install lock until the end of the test. The name below is invalid as well, but the
  // busy error is the one reported, so the lock is tried before the name is checked.
  auto slot = client->install_lock.try_lock();
  EXPECT_EQ(install(client, "BAD NAME").error().text(), "another install is running; wait for it to finish");
}

// The import turns "a--b" into "a-b". Without a check of the resulting name, the install would
// overwrite a theme the user already has and file it under a name the catalog does not list.
TEST_F(ThemeInstall, AListedNameTheImportWouldChangeWritesNothing) {
  Theme doubled;
  doubled.id = "a--b";
  list({doubled});
  put(theme_file("a-b"), R"({"--pv-accent": "#abcdef"})");
  auto client = open();
  EXPECT_EQ(install(client, "a--b").error().text(),
            "the listing of \"a--b\" violates the catalog contract (the theme file imported under the name \"a-b\"); "
            "refresh, and report this if it persists");
  // The user's file is byte for byte the same, and neither a second theme file, a staged copy nor
  // a receipt remains.
  EXPECT_EQ(slurp(theme_file("a-b")), R"({"--pv-accent": "#abcdef"})");
  EXPECT_FALSE(fs::exists(theme_file("a--b")));
  EXPECT_FALSE(fs::exists(data() / "store" / "staging" / "a--b.json"));
  EXPECT_TRUE(load_store_receipts(data()).themes.empty());
}

// The address must equal the one derived from the entry, exactly. The first four rows change the
// owner's case, add a slash, add a query and change the host. In the last two the address agrees
// with the listed commit, but the commit is upper-case or too short.
TEST_F(ThemeInstall, TheListingContractOfTheFileAddress) {
  auto client = open();
  const std::string good = Theme{}.url();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://raw.githubusercontent.com/O/t/" + commit + "/themes/sand.json", commit},
      {good + "/", commit},
      {good + "?x=1", commit},
      {"https://raw.example.com/o/t/" + commit + "/themes/sand.json", commit},
      {"https://raw.githubusercontent.com/o/t/" + std::string(40, 'A') + "/themes/sand.json", std::string(40, 'A')},
      {"https://raw.githubusercontent.com/o/t/abc/themes/sand.json", "abc"},
  };
  for (const auto& [url, listed_commit] : cases) {
    Theme t;
    t.commit = listed_commit;
    t.file_url = url;
    // The entry is parsed straight from JSON, so the download's own check is tested without a
    // catalog in between.
    ThemeEntry entry = std::get<ThemeEntry>(json::from_text<Entry>(t.json()).value().item);
    auto bytes = run(download_listed_theme(*client, entry));
    ASSERT_FALSE(bytes) << url;
    EXPECT_EQ(bytes.error().text(), "the listing of \"sand\" violates the catalog contract (fileUrl " + url + " is not " +
                                        expected_theme_file_url(entry) + "); refresh, and report this if it persists");
  }
  // The address is refused before any request goes out.
  EXPECT_TRUE(http_->take_requests().empty());
}

TEST_F(ThemeInstall, TheFileCacheKeepsVerifiedFilesOnly) {
  auto client = open();
  auto entry_of = [](const Theme& t) { return std::get<ThemeEntry>(json::from_text<Entry>(t.json()).value().item); };

  Theme lying;
  // A well-formed digest that the body does not have, so the request succeeds and the comparison
  // fails.
  lying.sha256 = std::string(64, '0');
  http_->route(lying.url(), fetched(lying.body));
  EXPECT_EQ(run(download_listed_theme(*client, entry_of(lying))).error().text(),
            R"(the theme file of "sand" does not match its listed SHA-256; refresh and try again)");
  Theme upper;
  upper.sha256 = hash::sha256_hex(upper.body);
  // The same digest in upper case is refused: the comparison is on the text, not on the value.
  for (char& c : *upper.sha256) c = static_cast<char>(std::toupper(c));
  EXPECT_FALSE(run(download_listed_theme(*client, entry_of(upper))));
  // All three themes share one address, so this replaces the body routed above. The limit of
  // 524288 bytes is 512 KiB.
  http_->route(Theme{}.url(), testing::Answer(std::unexpected(FetchError::too_large("the response", theme_file_body_limit))));
  EXPECT_EQ(run(download_listed_theme(*client, entry_of(Theme{}))).error().text(),
            "the response is larger than the 524288-byte limit; refusing to read it");
  for (const auto& r : http_->take_requests()) EXPECT_EQ(r.max_bytes, theme_file_body_limit);
  // Neither a digest mismatch nor a failed request may leave an entry behind.
  EXPECT_TRUE(client->state.theme_files.empty());

  // 32 files are kept; the 33rd empties the cache first.
  for (int i = 0; i < 33; ++i) {
    Theme t;
    t.id = "t" + std::to_string(i);
    // 10 + i runs from 10 to 42, so the colour always has six digits and each body has a digest of
    // its own.
    t.body = R"({"--pv-accent": "#0000)" + std::to_string(10 + i) + "\"}";
    http_->route(t.url(), fetched(t.body));
    ASSERT_TRUE(run(download_listed_theme(*client, entry_of(t))));
    // The size grows from 1 to 32. At i = 32 the full cache is emptied before the new file is
    // stored, which leaves 1.
    EXPECT_EQ(client->state.theme_files.size(), i < 32 ? static_cast<std::size_t>(i + 1) : 1u);
  }
  // A hit is served by digest, for another id too.
  http_->take_requests();
  // The body repeats the last one of the loop (10 + 32 = 42), the only file still cached. No route
  // exists for "other", so a request would fail as offline.
  Theme same_bytes;
  same_bytes.id = "other";
  same_bytes.body = R"({"--pv-accent": "#000042"})";
  EXPECT_TRUE(run(download_listed_theme(*client, entry_of(same_bytes))));
  EXPECT_TRUE(http_->take_requests().empty());
}

TEST_F(ThemeInstall, APreviewWritesNothingAndSparesTheInstallItsDownload) {
  Theme settings_only;
  settings_only.id = "plain";
  settings_only.body = R"({"settings": {"layout.margin": 6}})";
  list({Theme{}, settings_only});
  auto client = open();
  (void)run(refresh_catalog(client));
  // Drops the catalog requests of the refresh, so the counts below start clean.
  http_->take_requests();

  auto shown = preview(client, "sand");
  ASSERT_TRUE(shown) << shown.error().text();
  EXPECT_EQ(shown->appearance.tokens.at("--pv-accent"), "#123456");
  EXPECT_EQ(shown->layout.margin, 6u);
  ASSERT_TRUE(preview(client, "sand"));
  // Two previews cost one file request; the second is answered from the cache.
  EXPECT_EQ(file_requests(), 1u);
  // The themes folder is not even created, and no receipt is written.
  EXPECT_FALSE(fs::exists(data() / "themes"));
  EXPECT_FALSE(fs::exists(data() / "store" / "installed.json"));
  ASSERT_TRUE(install(client, "sand"));
  // The install refreshed the catalog but found the file's digest in the cache that the preview
  // had filled.
  EXPECT_EQ(file_requests(), 0u);

  auto plain = preview(client, "plain");
  ASSERT_TRUE(plain) << plain.error().text();
  themes::TokenMap defaults = themes::default_bundled_theme();
  // A document with settings only is shown with the default theme's tokens. The preview carries
  // font tokens in canonical form, so the defaults need the same step before they can be compared.
  fonts::canonicalize_font_tokens(defaults);
  EXPECT_EQ(plain->appearance.tokens, defaults);
}

// Refusals of a preview, in part other than those of an install: it does not refresh by itself,
// and it accepts a compiled-in name.
TEST_F(ThemeInstall, PreviewRefusals) {
  Theme blocked;
  blocked.id = "dune";
  Theme paper;
  paper.id = "paper";
  Theme broken;
  broken.id = "broken";
  // The bad byte stands after 17 others, counting from the brace to the opening quote of the
  // value, which is the index 17 in the expected message.
  broken.body = "{\"--pv-accent\": \"\xff\"}";
  Theme empty;
  empty.id = "empty";
  empty.body = "{}";
  Theme invalid;
  invalid.id = "invalid";
  invalid.body = R"({"--pv-accent": 5})";
  auto client = open();
  // Asked before anything was listed or refreshed, so the client has no catalog to look in.
  EXPECT_EQ(preview(client, "sand").error().text(), "no catalog is available yet; refresh the store while online");
  list({Theme{}, blocked, paper, broken, empty, invalid}, R"([{"kind":"theme","id":"dune","reason":"ugly"}])");
  (void)run(refresh_catalog(client));
  // The commit is wrong too, but the block is reported, so it is checked first.
  EXPECT_EQ(preview(client, "dune", "wrong").error().text(), R"("dune" 1.0.0 is blocked by the store: ugly)");
  EXPECT_EQ(preview(client, "sand", "wrong").error().text(),
            "the listing of \"sand\" changed since you looked (expected wrong, now " + commit + "); refresh and try again");
  EXPECT_TRUE(preview(client, "paper")) << "only installs refuse a compiled-in name";
  EXPECT_EQ(preview(client, "broken").error().text(),
            "the listing of \"broken\" violates the catalog contract (theme is not UTF-8: invalid utf-8 sequence of 1 bytes "
            "from index 17); refresh, and report this if it persists");
  // Valid JSON is not enough: an object without tokens or settings is no theme document and counts
  // as a broken listing.
  EXPECT_EQ(preview(client, "empty").error().text(),
            "the listing of \"empty\" violates the catalog contract (not a theme document); refresh, and report this if it persists");
  // A token of the wrong type is reported as an invalid document, not as a breach of the catalog
  // contract.
  EXPECT_TRUE(preview(client, "invalid").error().text().starts_with("invalid theme document: ")) << preview(client, "invalid").error().text();
}

}  // namespace
}  // namespace plivor::store
