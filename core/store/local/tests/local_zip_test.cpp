/*
 * Runs inspect_local_plugin_zip against ZIP files in a temporary folder and checks the report or
 * the refusal text. The LocalZip tests open a client, place picked.zip, seed installed state under
 * data() where they need it, and call inspect(), which works on whatever is on disk at that
 * moment. Steps within a test therefore build on each other, and a leftover file, lock or listing
 * would decide the next expectation. Many of them also check that the staging folder is gone
 * afterwards. The two LocalPaths tests call the path helpers directly, without a client.
 */
#include "core/store/local/local_zip.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/hash/sha256.hpp"
#include "core/json/typed_write.hpp"
#include "core/json/writer.hpp"
#include "core/store/catalog.hpp"
#include "core/store/installed_digest.hpp"
#include "core/store/tests/store_fixture.hpp"
#include "core/store/tests/zip_fixture.hpp"

namespace plivor::store {
namespace {

namespace fs = std::filesystem;
using testing::put;
using testing::slurp;
using testing::ZipItem;

// extra lands right after the tiles array, so a non-empty value has to bring its own leading
// comma, as in ,"store":{}.
std::string manifest_json(std::string_view id = "zipped", std::string_view extra = "") {
  return R"({"id":")" + std::string(id) + R"(","name":"Zipped","version":"1.0.0","runtime":"python","entry":"main.py",)"
         R"("protocolVersion":1,"tiles":[{"id":"t","name":"T"}])" +
         std::string(extra) + "}";
}

class LocalZip : public testing::StoreFixture {
 protected:
  fs::path zip() const { return picked_.path() / "picked.zip"; }
  fs::path staging() const { return local_staging_dir(data()); }

  void write(const std::vector<ZipItem>& items) { testing::write_zip(zip(), items); }
  // folder is joined directly to the file names, so it must end in a slash; an empty string would
  // put both files at the archive root.
  void write_plugin(std::string manifest = manifest_json(), std::string folder = "zipped/") {
    write({{.name = folder + "plivor.json", .content = std::move(manifest)}, {.name = folder + "main.py", .content = "print(1)"}});
  }
  std::expected<LocalZipInspection, StoreError> inspect(StoreClientHandle client) {
    return run(inspect_local_plugin_zip(client, zip()));
  }

  files::TempDir picked_{"plivor-picked"};
};

TEST_F(LocalZip, InspectionReportsTheArchiveAndLeavesNoStagingBehind) {
  auto client = open();
  write_plugin();
  // A leftover of an interrupted run goes first.
  put(staging() / "stale.txt", "left");
  auto first = inspect(client);
  ASSERT_TRUE(first) << first.error().text();
  // Comparing the whole compact JSON pins the field order and the explicit nulls as well as the
  // values. The expected hash is taken from the ZIP on disk, so the reported one has to cover the
  // archive's raw bytes.
  EXPECT_EQ(json::to_compact(json::to_ordered(*first)),
            R"({"id":"zipped","name":"Zipped","version":"1.0.0","archiveSha256":")" + hash::sha256_hex(slurp(zip())) +
                R"(","previousDigest":null,"previousVersion":null,"community":false})");
  EXPECT_FALSE(fs::exists(staging()));

  // Installed under the same id, from the store: the folder's digest and version, and the origin.
  put(data() / "plugins" / "zipped" / "plivor.json", R"({"id":"zipped","name":"Z","version":"0.9.0","runtime":"exec","command":["x"])"
      R"(,"protocolVersion":1,"tiles":[{"id":"t","name":"T"}]})");
  put(data() / "store" / "installed.json",
      R"({"schema":1,"plugins":{"zipped":{"repoId":1,"nameWithOwner":"o/r","path":"p","version":"0.9.0","commit":"c","treeOid":"t","installedDigest":"d","installedAt":1}},"themes":{}})");
  auto second = inspect(client);
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(second->previous_digest, digest_plugin_folder(data() / "plugins" / "zipped").value());
  EXPECT_EQ(second->previous_version, "0.9.0");
  EXPECT_TRUE(second->community);
  // A repeated inspection gives the same digest, so inspecting must leave the installed folder
  // unchanged.
  EXPECT_EQ(run(inspect_local_plugin_zip(client, zip()))->previous_digest, second->previous_digest);

  // A folder without a loadable manifest still has a digest.
  put(data() / "plugins" / "zipped" / "plivor.json", "not json");
  auto broken = inspect(client);
  ASSERT_TRUE(broken) << broken.error().text();
  EXPECT_TRUE(broken->previous_digest);
  // installed.json still says 0.9.0 at this point, so the previous version has to come from the
  // folder's own manifest and not from the store's record.
  EXPECT_FALSE(broken->previous_version);
}

TEST_F(LocalZip, TheFileIsReadOnceWithinFiftyMebibytes) {
  auto client = open();
  // Exactly the limit passes the size check (and then is no archive); one byte more does not.
  put(zip(), "");
  // truncate extends the empty file with zero bytes, here to 50 * 1024 * 1024 = 52,428,800. The
  // file passes the size check and then fails as an archive, which shows the limit itself is
  // inclusive.
  ASSERT_EQ(::truncate(zip().c_str(), 52'428'800), 0);
  auto at_limit = inspect(client);
  ASSERT_FALSE(at_limit);
  EXPECT_TRUE(at_limit.error().text().starts_with("selected ZIP is not a zip archive: ")) << at_limit.error().text();
  ASSERT_EQ(::truncate(zip().c_str(), 52'428'801), 0);
  EXPECT_EQ(inspect(client).error().text(), "Plugin ZIP exceeds 50 MiB; select a smaller archive");

  fs::remove(zip());
  EXPECT_EQ(inspect(client).error().text(), "cannot open plugin ZIP " + zip().string() + ": No such file or directory");
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so an
  // inspection that opened it that way would hang instead of refusing.
  ASSERT_EQ(::mkfifo(zip().c_str(), 0600), 0);
  EXPECT_EQ(inspect(client).error().text(), "Choose a regular ZIP file");
  fs::remove(zip());
  fs::create_directory(zip());
  EXPECT_EQ(inspect(client).error().text(), "Choose a regular ZIP file");
  EXPECT_FALSE(fs::exists(staging()));
}

TEST_F(LocalZip, ManifestAndEntryScriptRefusalsRemoveTheStaging) {
  auto client = open();
  struct Case {
    std::string what;
    std::vector<ZipItem> items;
    std::string starts;
  };
  // The last field is matched as a prefix because some messages go on with parser detail. In the
  // first case the text {"id":"a fills bytes 0 to 7, which puts the 0xff byte at index 8. The
  // folder case stores main.py/x.py, so main.py exists as a directory and a bare existence check
  // would accept it. The layout case puts the manifest two folders deep, one more than allowed.
  const std::vector<Case> cases = {
      {"not utf-8", {{.name = "plivor.json", .content = "{\"id\":\"a\xff\"}"}}, "plivor.json must be UTF-8: invalid utf-8 sequence of 1 bytes from index 8"},
      {"invalid", {{.name = "plivor.json", .content = "{\"id\":\"x\"}"}}, "the downloaded plivor.json is invalid: "},
      {"entry missing", {{.name = "plivor.json", .content = manifest_json()}}, R"("zipped" names the entry script "main.py", which is not a file inside the plugin folder)"},
      {"entry a folder", {{.name = "plivor.json", .content = manifest_json()}, {.name = "main.py/x.py", .content = "x"}}, R"("zipped" names the entry script "main.py", which is not a file inside the plugin folder)"},
      {"layout", {{.name = "a/b/plivor.json", .content = manifest_json()}}, "ZIP must contain exactly one plivor.json at its root or inside one enclosing folder"},
  };
  for (const auto& c : cases) {
    write(c.items);
    auto inspected = inspect(client);
    ASSERT_FALSE(inspected) << c.what;
    EXPECT_TRUE(inspected.error().text().starts_with(c.starts)) << c.what << ": " << inspected.error().text();
    // Checked inside the loop, so a staging folder left behind is reported against the case that
    // caused it.
    EXPECT_FALSE(fs::exists(staging())) << c.what;
  }
  // An exec plugin needs no entry script.
  write({{.name = "plivor.json", .content = R"({"id":"e","name":"E","version":"1.0.0","runtime":"exec","command":["/bin/true"],"protocolVersion":1,"tiles":[{"id":"t","name":"T"}]})"}});
  // The streamed message is evaluated only when the expectation fails, so the second inspection
  // does not run on success.
  EXPECT_TRUE(inspect(client)) << inspect(client).error().text();
}

TEST_F(LocalZip, StoreRequirementsInBothForms) {
  auto client = open();
  const std::string unsupported = "This plugin does not support this plivor version or operating system";
  // The first string is spliced into the manifest; the second is the full refusal, empty meaning
  // accepted. A missing block, null fields and unknown keys pass, but "store":null is an error. An
  // empty os list matches no system while null sets no limit, and "Linux" does not match. The
  // array form is positional, os then minPlivor, and needs both elements. For the version, 1.5.0
  // passes and 1.5.1 does not, 1.5.0-beta ranks below 1.5.0, build metadata does not raise the
  // bar, and the two-part 1.5 is refused.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {R"(,"store":{})", ""},
      {R"(,"store":{"os":null,"minPlivor":null})", ""},
      {R"(,"store":{"os":["windows","linux"],"other":1})", ""},
      {R"(,"store":[["linux"],"1.5.0"])", ""},
      {R"(,"store":[null,null])", ""},
      {R"(,"store":{"minPlivor":" 1.5.0 "})", ""},
      {R"(,"store":{"minPlivor":"1.4.9"})", ""},
      {R"(,"store":{"minPlivor":"1.5.0-beta"})", ""},
      {R"(,"store":{"minPlivor":"1.5.0+build.7"})", ""},
      {R"(,"store":{"os":[]})", unsupported},
      {R"(,"store":{"os":["Linux"]})", unsupported},
      {R"(,"store":{"minPlivor":"1.5.1"})", unsupported},
      {R"(,"store":{"minPlivor":"1.6.0-rc.1"})", unsupported},
      {R"(,"store":{"minPlivor":"1.5"})", unsupported},
      {R"(,"store":null)", "Invalid store compatibility metadata: invalid type: null, expected struct Requirements"},
      {R"(,"store":"linux")", "Invalid store compatibility metadata: invalid type: string \"linux\", expected struct Requirements"},
      {R"(,"store":{"os":"linux"})", "Invalid store compatibility metadata: invalid type: string \"linux\", expected a sequence"},
      {R"(,"store":{"os":[],"os":[]})", "Invalid store compatibility metadata: duplicate field `os`"},
      {R"(,"store":[["linux"]])", "Invalid store compatibility metadata: invalid length 1, expected struct Requirements with 2 elements"},
  };
  for (const auto& [extra, refusal] : cases) {
    write_plugin(manifest_json("zipped", extra));
    auto inspected = inspect(client);
    if (refusal.empty()) {
      EXPECT_TRUE(inspected) << extra << ": " << inspected.error().text();
    } else {
      ASSERT_FALSE(inspected) << extra;
      EXPECT_EQ(inspected.error().text(), refusal) << extra;
    }
  }
}

TEST_F(LocalZip, ShippedIdsBlocksAndTheDestination) {
  auto client = open();
  // Shipped first, even with a broken store block.
  write_plugin(manifest_json("clock-base", R"(,"store":null)"));
  EXPECT_EQ(inspect(client).error().text(), R"("clock-base" ships with plivor; bundled plugins cannot be replaced)");

  // Three entries share the id, and only the last one applies: the first is for a theme, the
  // second names version 2.0.0 while the ZIP holds 1.0.0, and the third has no version and so
  // covers them all. The reason in the message, "steals", tells which entry matched.
  auto listing = read_listing(testing::catalog_json(
      "g", {}, R"([{"kind":"theme","id":"zipped","reason":"t"},{"kind":"plugin","id":"zipped","reason":"r","version":"2.0.0"},{"kind":"plugin","id":"zipped","reason":"steals"}])"));
  ASSERT_TRUE(listing) << listing.error().to_string();
  client->state.listing = *listing;
  write_plugin();
  EXPECT_EQ(inspect(client).error().text(), R"("zipped" 1.0.0 is blocked by the store: steals)");
  // Without this reset the block would go on answering first and the destination checks below
  // would not be reached.
  client->state.listing.reset();

  put(data() / "plugins" / "zipped", "a file");
  EXPECT_EQ(inspect(client).error().text(), "The plugin destination is not a regular directory; resolve it before importing");
  fs::remove(data() / "plugins" / "zipped");
  // The link leads to a real directory, so a check that followed links would accept it; the link
  // itself has to be examined.
  fs::create_directory_symlink(picked_.path(), data() / "plugins" / "zipped");
  EXPECT_EQ(inspect(client).error().text(), "The plugin destination is not a regular directory; resolve it before importing");
  // fs::remove deletes the link and not its target, so picked.zip is still there for the next
  // inspection.
  fs::remove(data() / "plugins" / "zipped");

  put(data() / "store" / "installed.json", "{");
  EXPECT_TRUE(inspect(client).error().text().starts_with("cannot read plugin origin " + (data() / "store" / "installed.json").string() + ": "));
  EXPECT_FALSE(fs::exists(staging()));
}

TEST_F(LocalZip, GuardsBeforeTheArchiveIsRead) {
  auto client = open();
  write_plugin();
  // Holding the slot stands in for an install in progress. It has to be released before the next
  // step, or the lock message would hide the one about pending recovery.
  auto slot = client->install_lock.try_lock();
  EXPECT_EQ(inspect(client).error().text(), "another install is running; wait for it to finish");
  slot.reset();
  put(data() / "store" / "transaction.json", "{}");
  EXPECT_EQ(inspect(client).error().text(),
            "cannot prepare local install " + (data() / "store" / "transaction.json").string() +
                ": store recovery is pending; preserve store/transaction.json and backups, resolve the recovery error in "
                "the log and restart plivor before installing or removing plugins");
}

TEST(LocalPaths, ParentComponents) {
  // Both slash and backslash separate components, and only a component that is exactly two dots
  // counts, so "a..b" and "..." are ordinary names.
  for (const auto& [text, parent] : std::vector<std::pair<std::string, bool>>{
           {"../x", true}, {"a\\..\\b", true}, {"..", true}, {"a/..", true}, {"a..b", false}, {"...", false},
           {"a/./b", false}, {"", false}}) {
    EXPECT_EQ(has_parent_component(text), parent) << text;
  }
}

TEST(LocalPaths, CleaningAMissingFolderIsQuiet) {
  files::TempDir dir{"plivor-clean"};
  clean_local_staging(dir.path() / "never");
  put(dir.path() / "s" / "a" / "b.txt", "x");
  // A directory link inside the tree checks that the cleanup copes with links as well as with
  // plain files and folders.
  fs::create_directory_symlink(dir.path() / "s" / "a", dir.path() / "s" / "link");
  clean_local_staging(dir.path() / "s");
  EXPECT_FALSE(fs::exists(dir.path() / "s"));
}

}  // namespace
}  // namespace plivor::store
