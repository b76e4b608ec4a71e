#include "app/context/asset_protocol.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace plivor::app::context;
namespace fs = std::filesystem;

class AssetProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("plivor-asset-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_ / ".plivor/data/clock/img");
    fs::create_directories(home_ / ".plivor/cache/fonts/google/inter");
    write(home_ / ".plivor/data/clock/img/a b.png", "0123456789");
    write(home_ / ".plivor/cache/fonts/google/inter/x.woff2", "font");
    write(home_ / ".plivor/config.json", "{}");
    write(home_ / "outside.txt", "secret");
    fs::create_symlink(home_ / ".plivor/config.json", home_ / ".plivor/data/clock/link.json");
  }
  void TearDown() override { fs::remove_all(home_); }
  static void write(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }
  fs::path home_;
};

TEST_F(AssetProtocol, ScopeAllowsOnlyDataAndFontCache) {
  auto scope = AssetScope::for_home(home_);
  const std::string h = home_.string();
  struct Case {
    std::string path;
    int status;
  } cases[] = {
      {h + "/.plivor/data/clock/img/a b.png", 200},
      {h + "/.plivor/cache/fonts/google/inter/x.woff2", 200},
      {h + "/.plivor/config.json", 403},
      {h + "/outside.txt", 403},
      {h + "/.plivor/data/clock/../../config.json", 403},
      {h + "/.plivor/data/clock/link.json", 403},  // a link out of the scope
      {h + "/.plivor/data/clock/missing.png", 403},
      {h + "/.plivor/data", 403},
      {"relative/path", 403},
  };
  for (const auto& c : cases) EXPECT_EQ(serve_asset(scope, c.path, "").status, c.status) << c.path;
  auto ok = serve_asset(scope, h + "/.plivor/data/clock/img/a b.png", "");
  EXPECT_EQ(ok.body, "0123456789");
}

TEST_F(AssetProtocol, Ranges) {
  auto scope = AssetScope::for_home(home_);
  const std::string file = home_.string() + "/.plivor/data/clock/img/a b.png";
  struct Case {
    std::string range;
    int status;
    std::string body;
  } cases[] = {
      {"bytes=0-3", 206, "0123"},
      {"bytes=7-", 206, "789"},
      {"bytes=-2", 206, "89"},
      {"bytes=5-100", 206, "56789"},
      {"bytes=20-30", 416, ""},
      {"items=0-1", 200, "0123456789"},
  };
  for (const auto& c : cases) {
    auto r = serve_asset(scope, file, c.range);
    EXPECT_EQ(r.status, c.status) << c.range;
    if (c.status != 416) {
      EXPECT_EQ(r.body, c.body) << c.range;
    }
  }
  auto multi = serve_asset(scope, file, "bytes=0-1,8-9");
  EXPECT_EQ(multi.status, 206);
  EXPECT_NE(multi.body.find("Content-Range: bytes 0-1/10\r\n\r\n01\r\n"), std::string::npos);
  EXPECT_NE(multi.body.find("Content-Range: bytes 8-9/10\r\n\r\n89\r\n"), std::string::npos);
}

TEST(FileSourceUrl, RoundTrips) {
  const std::string path = "/home/u/.plivor/data/p/a b%#?.png";
  std::string url = file_source_url(path);
  EXPECT_EQ(url, "asset://localhost/home/u/.plivor/data/p/a%20b%25%23%3F.png");
  EXPECT_EQ(percent_decode(url.substr(std::string("asset://localhost").size())), path);
}

}  // namespace
