/*
 * Runs asset requests against a real folder tree, from URL to the bytes read. The fixture builds a
 * small home with files inside and outside the scope, and serve plans a response and drains it
 * through AssetBodyReader. The tests cover which paths are refused, the headers on answers and
 * errors, range handling, and large or shrinking files. The last two tests need no files and check
 * only URL decoding and encoding.
 */
#include "app/context/asset_protocol.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

namespace {

using namespace plivor::app::context;
namespace fs = std::filesystem;

// A response flattened for comparison; a read error shows up as text in body, so a body check
// fails on it.
struct Served {
  int status = 0;
  std::string type;
  std::map<std::string, std::string> headers;
  std::string body;
};

// The whole path a request takes: plan, then read the body the way the stream does.
Served serve(const AssetScope& scope, std::string_view uri, std::string_view range = "") {
  AssetResponse r = plan_asset(scope, uri, range);
  Served s{r.status, r.content_type, {}, {}};
  for (const auto& [k, v] : r.headers) s.headers[k] = v;
  // Taken before the move below, which leaves r without its body segments.
  const std::uint64_t length = r.length();
  AssetBodyReader reader(std::move(r));
  char buffer[3];  // small reads cross segment edges
  for (;;) {
    auto n = reader.read(buffer, sizeof buffer);
    if (!n) {
      s.body = "read error: " + n.error();
      break;
    }
    if (*n == 0) break;
    s.body.append(buffer, *n);
  }
  // The bytes read must add up to the planned length; a read error is let through here and left
  // for the caller's body check.
  EXPECT_TRUE(s.body.starts_with("read error") || s.body.size() == length) << uri;
  return s;
}

class AssetProtocol : public ::testing::Test {
 protected:
  // Runs before each test, so a test may alter the tree freely. The process id keeps parallel runs
  // apart, and a leftover tree of the same name is removed first. The fifo has no writer: a plain
  // blocking open for reading would hang the test.
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("plivor-asset-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_ / ".plivor/data/clock/img");
    fs::create_directories(home_ / ".plivor/cache/fonts/google/inter");
    write(home_ / ".plivor/data/clock/img/a b.png", "0123456789");
    write(home_ / ".plivor/data/clock/p.png", "png");
    write(home_ / ".plivor/data/clock/page.html", "<script>1</script>");
    write(home_ / ".plivor/cache/fonts/google/inter/x.woff2", "font");
    write(home_ / ".plivor/config.json", "{}");
    write(home_ / "outside.txt", "secret");
    // The link itself lies inside the scope and its target does not, so only a check made after
    // following links can refuse it.
    fs::create_symlink(home_ / ".plivor/config.json", home_ / ".plivor/data/clock/link.json");
    ::mkfifo((home_ / ".plivor/data/clock/fifo").c_str(), 0600);
  }
  void TearDown() override { fs::remove_all(home_); }
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before any request is planned.
  static void write(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }
  std::string url(std::string_view relative) const { return file_source_url(home_.string() + "/" + std::string(relative)); }
  fs::path home_;
};

TEST_F(AssetProtocol, ScopeHostAndPathRules) {
  auto scope = AssetScope::for_home(home_);
  const std::string h = file_source_url(home_.string());
  struct Case {
    std::string uri;
    int status;
  } cases[] = {
      {url(".plivor/data/clock/img/a b.png"), 200},
      {url(".plivor/data/clock/img/a b.png") + "?v=2#top", 200},
      {url(".plivor/cache/fonts/google/inter/x.woff2"), 200},
      {url(".plivor/config.json"), 403},
      {url("outside.txt"), 403},
      {h + "/.plivor/data/clock/../../config.json", 403},
      {url(".plivor/data/clock/link.json"), 403},  // a link out of the scope
      {url(".plivor/data/clock/missing.png"), 403},
      {url(".plivor/data/clock/fifo"), 403},  // answered at once, never waited on
      {url(".plivor/data"), 403},
      // A NUL ended the path early and served p.png for p.png%00.txt.
      {h + "/.plivor/data/clock/p.png%00.txt", 403},
      {h + "/.plivor/data/clock/p.png%00", 403},
      {"asset://evil" + h.substr(17) + "/.plivor/data/clock/p.png", 403},
      {"asset://localhost:8080" + h.substr(17) + "/.plivor/data/clock/p.png", 403},
      {"asset://user@localhost" + h.substr(17) + "/.plivor/data/clock/p.png", 403},
      {"asset://localhost", 403},
      {"plivor://localhost" + h.substr(17) + "/.plivor/data/clock/p.png", 403},
      {"asset://localhostrelative/path", 403},
  };
  // Missing files, folders and files out of scope all expect the same 403, so the status does not
  // reveal which of them exist.
  for (const auto& c : cases) EXPECT_EQ(serve(scope, c.uri).status, c.status) << c.uri;
  auto ok = serve(scope, url(".plivor/data/clock/img/a b.png"));
  EXPECT_EQ(ok.body, "0123456789");
  EXPECT_EQ(ok.type, "image/png");
}

TEST_F(AssetProtocol, EveryAnswerForbidsScriptAndSniffing) {
  auto scope = AssetScope::for_home(home_);
  const std::string page = url(".plivor/data/clock/page.html");
  // The pairs reach different answers: the whole file, one range, two ranges, a range beyond the
  // 18-byte page, a file out of scope and a missing file.
  for (auto [uri, range] : {std::pair{page, ""}, {page, "bytes=0-3"}, {page, "bytes=0-1,4-5"}, {page, "bytes=90-99"},
                            {url("outside.txt"), ""}, {url(".plivor/data/clock/missing.png"), ""}}) {
    auto s = serve(scope, uri, range);
    // operator[] yields an empty string for an absent header, so a missing header fails the
    // comparison.
    EXPECT_EQ(s.headers["Content-Security-Policy"], "sandbox") << uri << " " << range << " " << s.status;
    EXPECT_EQ(s.headers["X-Content-Type-Options"], "nosniff") << uri << " " << range;
  }
}

TEST_F(AssetProtocol, RangesAreKeptAndBounded) {
  auto scope = AssetScope::for_home(home_);
  const std::string file = url(".plivor/data/clock/img/a b.png");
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
      // Ranges that add up to more than the file would make the answer larger than the file.
      {"bytes=0-,0-", 416, ""},
      {"bytes=0-0,1-1,2-2,3-3,4-4,5-5,6-6,7-7,8-8,9-9,0-0,1-1,2-2,3-3,4-4,5-5,6-6", 416, ""},
  };
  // On the 10-byte file, "5-100" is cut to 5-9 and "-2" means 8-9. "0-,0-" asks for 20 bytes. The
  // last case has 17 ranges of one byte, which exceeds both the limit of 16 ranges and the file
  // size. An unknown unit such as "items" is ignored and the whole file is sent.
  for (const auto& c : cases) {
    auto r = serve(scope, file, c.range);
    EXPECT_EQ(r.status, c.status) << c.range;
    if (c.status == 416) EXPECT_EQ(r.headers["Content-Range"], "bytes */10") << c.range;
    else EXPECT_EQ(r.body, c.body) << c.range;
  }
  EXPECT_EQ(serve(scope, file, "bytes=0-3").headers["Content-Range"], "bytes 0-3/10");
  auto multi = serve(scope, file, "bytes=0-1,8-9");
  EXPECT_EQ(multi.status, 206);
  EXPECT_TRUE(multi.type.starts_with("multipart/byteranges; boundary=")) << multi.type;
  // The blank line ends the headers of a part and the two bytes follow directly. The search leaves
  // the boundary text open.
  EXPECT_NE(multi.body.find("Content-Range: bytes 0-1/10\r\n\r\n01\r\n"), std::string::npos);
  EXPECT_NE(multi.body.find("Content-Range: bytes 8-9/10\r\n\r\n89\r\n"), std::string::npos);
}

TEST_F(AssetProtocol, LargeFilesAreStreamedNotLoaded) {
  auto scope = AssetScope::for_home(home_);
  const fs::path big = home_ / ".plivor/data/clock/big.bin";
  std::ofstream(big, std::ios::binary).put('x');
  fs::resize_file(big, std::uint64_t{2} << 30);  // sparse: 2 GiB that take no disk
  AssetResponse r = plan_asset(scope, url(".plivor/data/clock/big.bin"), "");
  EXPECT_EQ(r.status, 200);
  // The operand is 64 bits wide because 2 << 30 does not fit a 32-bit int.
  EXPECT_EQ(r.length(), std::uint64_t{2} << 30);
  AssetBodyReader reader(std::move(r));
  char buffer[4];
  // value_or(0) turns a read error into a mismatch, and ASSERT stops the test before the unfilled
  // buffer is examined.
  ASSERT_EQ(reader.read(buffer, sizeof buffer).value_or(0), 4u);
  EXPECT_EQ(buffer[0], 'x');
  // A file that shrinks under the reader is an error, never a short body that passes.
  AssetResponse tail = plan_asset(scope, url(".plivor/data/clock/big.bin"), "bytes=-4");
  // The plan for the last four bytes is already made, at offset 2147483644; cutting the file to
  // one byte leaves nothing there to read.
  fs::resize_file(big, 1);
  AssetBodyReader tail_reader(std::move(tail));
  EXPECT_FALSE(tail_reader.read(buffer, sizeof buffer));
}

TEST(AssetUri, DecodesThePathOnly) {
  // The %00 in the query and in the fragment must not cause a refusal, as neither belongs to the
  // path; the same escape inside the path does, on the next line.
  EXPECT_EQ(asset_path_from_uri("asset://localhost/a%20b/c.png?x=%00#%00").value_or(""), "/a b/c.png");
  EXPECT_FALSE(asset_path_from_uri("asset://localhost/a%00b"));
  EXPECT_FALSE(asset_path_from_uri("asset://LOCALHOST.evil/a"));
  // "%zz" has no hex digits and "%4" ends too early, so both stay unchanged.
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
}

TEST(FileSourceUrl, RoundTrips) {
  const std::string path = "/home/u/.plivor/data/p/a b%#?.png";
  std::string url = file_source_url(path);
  // '%', '#' and '?' have to be escaped: left raw, '?' or '#' would end the path early and '%'
  // could be taken for an escape. Slashes stay as separators.
  EXPECT_EQ(url, "asset://localhost/home/u/.plivor/data/p/a%20b%25%23%3F.png");
  EXPECT_EQ(asset_path_from_uri(url).value_or(""), path);
}

}  // namespace
