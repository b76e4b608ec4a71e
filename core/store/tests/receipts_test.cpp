/*
 * Checks reading, writing and editing of the store receipts in a real file below a temporary
 * directory. read_store_receipts is strict and returns an error, while load_store_receipts turns
 * such an error into a warning and empty receipts. drop_theme_receipt decodes the whole file,
 * rewrites it without one theme, and on failure logs and leaves the file as it was. The tests
 * mostly put a text, make one call and compare bytes or log events.
 */
#include "core/store/receipts.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "core/files/temp_dir.hpp"
#include "core/logging/capture.hpp"

namespace plivor::store {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so every test starts with an empty directory, no
// store folder and no captured events.
class ReceiptsFile : public ::testing::Test {
 protected:
  fs::path file() const { return dir_.path() / "store" / "installed.json"; }
  // Replaces any earlier contents. Binary mode keeps the bytes as given, and the temporary stream
  // closes the file before the code under test opens it.
  void put(std::string_view text) {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << text;
  }
  // A missing file reads as an empty string, so this alone cannot tell missing from empty.
  std::string text() const {
    std::ifstream in(file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Matches only the message of a failed theme drop; the loader's warning has a different text and
  // is not counted here.
  std::vector<logging::CapturedEvent> warnings() const {
    return capture_.find(receipts_log_target, "could not drop a theme's store receipt");
  }
  files::TempDir dir_{"plivor-receipts"};
  logging::ScopedCapture capture_;
};

// A complete receipt, with its fields in the order in which the rewritten file lists them.
constexpr std::string_view kTheme =
    R"({"repoId": 1, "nameWithOwner": "o/r", "path": "t.json", "version": "1", "commit": "c", "sourceSha256": "s",)"
    R"( "writtenSha256": "w", "installedAt": 5})";

TEST_F(ReceiptsFile, DropsOnlyThatTheme) {
  // The themes stand before the plugins here and after them in the result: the file is encoded
  // anew in a fixed order and indentation, not patched in place. The schema number 3 is carried
  // over.
  put(std::string(R"({"schema": 3, "themes": {"sand": )") + std::string(kTheme) + R"(, "ocean": )" + std::string(kTheme) +
      R"(}, "plugins": {}})");
  drop_theme_receipt(dir_.path(), "ocean");
  EXPECT_EQ(text(),
            "{\n  \"schema\": 3,\n  \"plugins\": {},\n  \"themes\": {\n    \"sand\": {\n      \"repoId\": 1,\n"
            "      \"nameWithOwner\": \"o/r\",\n      \"path\": \"t.json\",\n      \"version\": \"1\",\n"
            "      \"commit\": \"c\",\n      \"sourceSha256\": \"s\",\n      \"writtenSha256\": \"w\",\n"
            "      \"installedAt\": 5\n    }\n  }\n}\n");
  EXPECT_TRUE(warnings().empty());
}

TEST_F(ReceiptsFile, NothingToDropLeavesTheFileAlone) {
  drop_theme_receipt(dir_.path(), "ocean");
  EXPECT_FALSE(fs::exists(file().parent_path()));
  // These texts are compact, so any rewrite would show as added indentation or fields; equal text
  // means that nothing was written.
  for (const std::string& untouched : {std::string(R"({"themes":{"sand":)") + std::string(kTheme) + "}}",
                                      std::string(R"({"plugins":{}})"), std::string("{}")}) {
    put(untouched);
    drop_theme_receipt(dir_.path(), "ocean");
    EXPECT_EQ(text(), untouched);
  }
  EXPECT_TRUE(warnings().empty());
}

TEST_F(ReceiptsFile, UnreadableOrBrokenReceiptsAreLoggedAndKept) {
  // In turn: a text cut off after a comma, an array at the top, a byte order mark before the
  // object, and valid JSON whose ocean receipt lacks its fields. The last one shows that a receipt
  // must decode even when it is the very one to be dropped.
  for (std::string_view broken : {R"({"themes": {"ocean": {}},)", "[1]", "\xEF\xBB\xBF{}", R"({"themes": {"ocean": {}}})"}) {
    // Without this, the warnings of earlier rounds would add up and the count of one would fail
    // from the second round on.
    capture_.clear();
    put(broken);
    drop_theme_receipt(dir_.path(), "ocean");
    EXPECT_EQ(text(), broken);
    const auto hits = warnings();
    ASSERT_EQ(hits.size(), 1u) << broken;
    EXPECT_EQ(hits[0].level, logging::Level::warn);
    EXPECT_EQ(*hits[0].field("theme"), "ocean");
    EXPECT_TRUE(hits[0].field("error")->get<std::string>().starts_with(file().string() + ": "));
  }
  fs::remove(file());
  fs::create_directories(file());  // a folder in place of the file
  capture_.clear();
  drop_theme_receipt(dir_.path(), "ocean");
  EXPECT_EQ(warnings().size(), 1u);
}

// A FIFO in place of the file used to hang the delete, holding the theme I/O lock.
TEST_F(ReceiptsFile, FifoIsRefusedAtOnce) {
  fs::create_directories(file().parent_path());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  // Nothing opens the writing end, and a blocking open for reading would wait for it, so the
  // return of this call is itself part of the check.
  drop_theme_receipt(dir_.path(), "ocean");
  const auto hits = warnings();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].field("error")->get<std::string>(), file().string() + ": not a regular file (a named pipe)");
}


// The extra text goes in just before the closing brace, so it must start with a comma. Naming a
// field again there makes a duplicate, which some of the refused cases rely on.
std::string plugin_receipt(std::string_view extra = "") {
  return std::string(R"({"repoId": -4, "nameWithOwner": "o/r", "path": "p", "version": "1.0.0", "commit": "c",)") +
         R"( "treeOid": "t", "installedDigest": "d", "installedAt": 18446744073709551615)" + std::string(extra) + "}";
}

TEST_F(ReceiptsFile, StrictReaderRules) {
  // A missing file is a success with schema 0, not an error.
  auto none = read_store_receipts(dir_.path());
  ASSERT_TRUE(none);
  EXPECT_EQ(none->schema, 0u);
  EXPECT_TRUE(none->plugins.empty() && none->themes.empty());

  // Unknown keys at both levels, a null block and white space after the object are all accepted.
  put(std::string(R"({"schema": 7, "x": [1], "plugins": {"b": )") + plugin_receipt(R"(, "blocked": null, "y": {})") +
      R"(, "a": )" + plugin_receipt() + R"(, "a": )" +
      plugin_receipt(R"(, "blocked": {"reason": "r", "catalogGeneratedAt": "g"}, "deactivatedByStore": true)") + "}} \n");
  auto read = read_store_receipts(dir_.path());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->schema, 7u);
  ASSERT_EQ(read->plugins.size(), 2u);
  const PluginReceipt& a = read->plugins.at("a");  // the later entry of a repeated key wins
  EXPECT_TRUE(a.deactivated_by_store);
  ASSERT_TRUE(a.blocked);
  EXPECT_FALSE(a.blocked->version);
  // The largest unsigned 64-bit number; a reader that went through a double would not keep it
  // exact.
  EXPECT_EQ(a.installed_at, 18446744073709551615u);
  EXPECT_EQ(a.repo_id, -4);
  EXPECT_FALSE(read->plugins.at("b").blocked);
  EXPECT_FALSE(read->plugins.at("b").deactivated_by_store);

  // An object without a schema reads as 1, which keeps it apart from the missing file's 0.
  put("{}");
  EXPECT_EQ(read_store_receipts(dir_.path())->schema, 1u);

  // Repeating a plugin's name is allowed, but repeating a field is refused, and the repeat is
  // reported before its value is judged: installedAt with 1e3 fails as a duplicate. A null is fine
  // for blocked but not for deactivatedByStore or plugins.
  const struct {
    std::string text;
    std::string error;
  } refused[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"schema": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"schema": 1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"plugins": null})", "invalid type: null, expected a map"},
      {R"({"schema": 1, "schema": 1})", "duplicate field `schema`"},
      {std::string(R"({"plugins": {"a": )") + plugin_receipt(R"(, "commit": "c")") + "}}", "duplicate field `commit`"},
      {R"({"plugins": {"a": {"repoId": 1}}})", "missing field `nameWithOwner`"},
      {std::string(R"({"plugins": {"a": )") + plugin_receipt(R"(, "deactivatedByStore": null)") + "}}",
       "invalid type: null, expected a boolean"},
      {std::string(R"({"plugins": {"a": )") + plugin_receipt(R"(, "installedAt": 1e3)") + "}}", "duplicate field `installedAt`"},
      {R"({} {})", "trailing characters"},
  };
  for (const auto& c : refused) {
    put(c.text);
    auto result = read_store_receipts(dir_.path());
    ASSERT_FALSE(result) << c.text;
    EXPECT_TRUE(result.error().starts_with(c.error)) << c.text << "\n  " << result.error();
    // The cases give only the start of the text; the position in the file must follow in each of
    // them.
    EXPECT_NE(result.error().find(" at line "), std::string::npos) << c.text;
  }
}

TEST_F(ReceiptsFile, LenientLoaderWarnsOnceAndGoesOnEmpty) {
  EXPECT_EQ(load_store_receipts(dir_.path()).schema, 0u);
  EXPECT_TRUE(capture_.find(receipts_log_target,
                            "ignoring unreadable store receipts; installed community plugins count as the user's own until reinstalled")
                  .empty());
  // The complete receipt of good is lost along with bad, since a file is taken whole or not at
  // all.
  put(std::string(R"({"plugins": {"good": )") + plugin_receipt() + R"(, "bad": {"repoId": 1}}})");
  const Receipts receipts = load_store_receipts(dir_.path());
  EXPECT_TRUE(receipts.plugins.empty());
  const auto hits = capture_.find(
      receipts_log_target, "ignoring unreadable store receipts; installed community plugins count as the user's own until reinstalled");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(*hits[0].field("path"), file().string());
  EXPECT_TRUE(hits[0].field("error")->get<std::string>().starts_with("missing field `nameWithOwner`"));
}

TEST_F(ReceiptsFile, WriterFormAndRoundTrip) {
  Receipts receipts;
  PluginReceipt& b = receipts.plugins["b"];
  b.repo_id = -1;
  b.name_with_owner = "o/\"q\"";
  b.version = "\x01\t\xC3\xA9";
  receipts.plugins["B"].blocked = BlockedState{"r", std::nullopt, "g"};
  ASSERT_TRUE(write_store_receipts(dir_.path(), receipts));
  const std::string written = text();
  // B was added after b but is written first, as upper case sorts before lower case in byte order.
  EXPECT_TRUE(written.starts_with("{\n  \"schema\": 0,\n  \"plugins\": {\n    \"B\": {\n"));
  // An empty version is written as null, not left out.
  EXPECT_NE(written.find("\"blocked\": {\n        \"reason\": \"r\",\n        \"version\": null,\n"), std::string::npos);
  EXPECT_NE(written.find("\"version\": \"\\u0001\\t\xC3\xA9\""), std::string::npos);
  EXPECT_NE(written.find("\"nameWithOwner\": \"o/\\\"q\\\"\""), std::string::npos);
  EXPECT_TRUE(written.ends_with("\"themes\": {}\n}\n"));
  EXPECT_EQ(written.find("\r"), std::string::npos);
  auto back = read_store_receipts(dir_.path());
  ASSERT_TRUE(back) << back.error();
  // Comparing the encoded text covers each written field at once, and also shows that the encoder
  // gives the same bytes as the file writer.
  EXPECT_EQ(encode_store_receipts(*back), written);
}

}  // namespace
}  // namespace plivor::store
