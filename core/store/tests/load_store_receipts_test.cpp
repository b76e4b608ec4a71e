/*
 * Checks load_store_receipts, which reads store/installed.json below a data directory and reports
 * trouble through the log, not to its caller. One test feeds it a readable file with unknown, null
 * and repeated entries and checks what survives; the other feeds it broken ones and expects empty
 * receipts plus a single warning. In both, the ScopedCapture has to exist before the load, or the
 * warning would not be recorded.
 */
#include "core/store/load_store_receipts.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/files/temp_dir.hpp"
#include "core/logging/capture.hpp"
#include "core/store/receipts.hpp"

namespace plivor::store {
namespace {

namespace fs = std::filesystem;

// The first test expects no event with this text, which would also hold if the loader's wording
// changed; the second test is what ties the text to the real message.
constexpr std::string_view unreadable =
    "ignoring unreadable store receipts; installed community plugins count as the user's own until reinstalled";

TEST(LoadStoreReceipts, ReadsTheDigestAndTheBlockOfEachPluginReceipt) {
  files::TempDir dir("plivor-receipts");
  logging::ScopedCapture capture;
  EXPECT_TRUE(load_store_receipts(dir.path()).plugins.empty());  // no file: nothing, quietly

  fs::create_directories(dir.path() / "store");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the load reads the file.
  std::ofstream(dir.path() / "store" / "installed.json") << R"({"schema": 1, "plugins": {
      "clock": {"repoId": 1, "installedDigest": "aa", "blocked": {"reason": "withdrawn", "version": null}, "x": [1]},
      "b": {"installedDigest": "bb", "blocked": null},
      "b": {"installedDigest": "cc"}},
    "themes": {"sand": {}}})";
  const Receipts receipts = load_store_receipts(dir.path());
  // Three entries under two names leave two plugins.
  ASSERT_EQ(receipts.plugins.size(), 2u);
  EXPECT_EQ(receipts.plugins.at("clock").installed_digest, "aa");
  ASSERT_TRUE(receipts.plugins.at("clock").blocked);
  EXPECT_EQ(receipts.plugins.at("clock").blocked->reason, "withdrawn");
  EXPECT_EQ(receipts.plugins.at("b").installed_digest, "cc");  // the later entry wins
  EXPECT_FALSE(receipts.plugins.at("b").blocked);
  EXPECT_TRUE(capture.find(receipts_log_target, unreadable).empty());
}

TEST(LoadStoreReceipts, AnUnreadableFileCountsAsNoReceipts) {
  // One bad entry discards the whole file: in the fourth case the receipt of a is complete, yet b
  // without a digest leaves no plugins.
  const std::pair<const char*, const char*> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[]", "invalid type: expected the receipts object"},
      {R"({"plugins": null})", "invalid type: `plugins` is not an object"},
      {R"({"plugins": {"a": {"installedDigest": "x"}, "b": {}}})", "missing field `installedDigest` in the receipt of `b`"},
      {R"({"plugins": {"a": {"installedDigest": "x", "blocked": {}}}})", "missing field `reason` in the receipt of `a`"},
  };
  for (const auto& [text, error] : cases) {
    files::TempDir dir("plivor-receipts");
    fs::create_directories(dir.path() / "store");
    std::ofstream(dir.path() / "store" / "installed.json") << text;
    logging::ScopedCapture capture;
    EXPECT_TRUE(load_store_receipts(dir.path()).plugins.empty()) << text;
    const auto warned = capture.find(receipts_log_target, unreadable);
    // Has to be an ASSERT, since the lines below index warned[0].
    ASSERT_EQ(warned.size(), 1u) << text;
    EXPECT_EQ(warned[0].level, logging::Level::warn);
    EXPECT_EQ(*warned[0].field("error"), error) << text;
    EXPECT_EQ(*warned[0].field("path"), (dir.path() / "store" / "installed.json").string());
  }
  // A folder in the file's place.
  files::TempDir dir("plivor-receipts");
  fs::create_directories(dir.path() / "store" / "installed.json");
  logging::ScopedCapture capture;
  EXPECT_TRUE(load_store_receipts(dir.path()).plugins.empty());
  EXPECT_EQ(capture.find(receipts_log_target, unreadable).size(), 1u);
}

}  // namespace
}  // namespace plivor::store
