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

class Receipts : public ::testing::Test {
 protected:
  fs::path file() const { return dir_.path() / "store" / "installed.json"; }
  void put(std::string_view text) {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << text;
  }
  std::string text() const {
    std::ifstream in(file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<logging::CapturedEvent> warnings() const {
    return capture_.find(receipts_log_target, "could not drop a theme's store receipt");
  }
  files::TempDir dir_{"plivor-receipts"};
  logging::ScopedCapture capture_;
};

TEST_F(Receipts, DropsOnlyThatThemeAndKeepsTheFileOrder) {
  put(R"({"version": 1, "themes": {"sand": {"v": "2"}, "ocean": {"v": "1"}}, "plugins": {"p": {"v": "3"}}})");
  drop_theme_receipt(dir_.path(), "ocean");
  EXPECT_EQ(text(),
            "{\n  \"version\": 1,\n  \"themes\": {\n    \"sand\": {\n      \"v\": \"2\"\n    }\n  },\n"
            "  \"plugins\": {\n    \"p\": {\n      \"v\": \"3\"\n    }\n  }\n}\n");
  EXPECT_TRUE(warnings().empty());
}

TEST_F(Receipts, NothingToDropLeavesTheFileAlone) {
  drop_theme_receipt(dir_.path(), "ocean");
  EXPECT_FALSE(fs::exists(file().parent_path()));
  for (std::string_view untouched : {R"({"themes":{"sand":{}}})", R"({"plugins":{}})", R"({"themes":[]})"}) {
    put(untouched);
    drop_theme_receipt(dir_.path(), "ocean");
    EXPECT_EQ(text(), untouched);
  }
  EXPECT_TRUE(warnings().empty());
}

TEST_F(Receipts, UnreadableOrBrokenReceiptsAreLoggedAndKept) {
  for (std::string_view broken : {R"({"themes": {"ocean": {}},)", "[1]", "\xEF\xBB\xBF{}"}) {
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
TEST_F(Receipts, FifoIsRefusedAtOnce) {
  fs::create_directories(file().parent_path());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  drop_theme_receipt(dir_.path(), "ocean");
  const auto hits = warnings();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].field("error")->get<std::string>(), file().string() + ": not a regular file (a named pipe)");
}

}  // namespace
}  // namespace plivor::store
