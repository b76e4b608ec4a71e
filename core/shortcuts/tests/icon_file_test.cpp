/*
 * Checks how icon files become data addresses and how a website address becomes a cache key, a
 * list of icon addresses and a cached file. Refused files are checked twice, by the empty result
 * and by the log entry that tells the reason. The address and name tests work on text alone, while
 * the others write their files into a temporary folder.
 */
#include "core/shortcuts/icon_file.hpp"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "core/files/temp_dir.hpp"
#include "core/logging/capture.hpp"

namespace plivor::shortcuts {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the byte count exact, which the size limit test relies on. The folder must
// already exist.
void write(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(IconFile, MediaTypesByExtensionFoldedToLowerCase) {
  // Nothing is trimmed, so "png " is unknown. The last entry starts with the long s, which Unicode
  // case folding would turn into a plain s; it must stay unknown.
  const std::vector<std::pair<std::string, std::optional<std::string_view>>> cases{
      {"svg", "image/svg+xml"}, {"PNG", "image/png"}, {"ico", "image/x-icon"}, {"Jpg", "image/jpeg"},
      {"gif", "image/gif"},     {"jpeg", "image/jpeg"}, {"WEBP", "image/webp"}, {"bmp", std::nullopt},
      {"", std::nullopt},       {"png ", std::nullopt}, {"ſvg", std::nullopt}};
  for (const auto& [extension, type] : cases) EXPECT_EQ(icon_mime_type(extension), type) << extension;
}

TEST(IconFile, InlinesUpToTheCapInclusive) {
  files::TempDir dir;
  write(dir.path() / "exact.png", std::string(icon_inline_cap, 'x'));
  write(dir.path() / "over.png", std::string(icon_inline_cap + 1, 'x'));
  write(dir.path() / "LOGO.PNG", "abc");
  write(dir.path() / "a.tar.jpeg", "ab");
  // A leading dot does not start an extension, so this file counts as having none.
  write(dir.path() / ".png", "abc");
  // Has to exist before the reads below, whose log entries it collects.
  logging::ScopedCapture capture;

  const auto exact = read_icon_file_inline(dir.path() / "exact.png");
  ASSERT_TRUE(exact.has_value());
  EXPECT_TRUE(exact->starts_with("data:image/png;base64,eHh4"));
  // The limit is 524288 bytes, which is 174762 groups of three and 2 bytes over. Each full group
  // gives four characters, and the rest gives one more padded group, hence the final 4.
  EXPECT_EQ(exact->size(), std::string("data:image/png;base64,").size() + icon_inline_cap / 3 * 4 + 4);

  EXPECT_FALSE(read_icon_file_inline(dir.path() / "over.png").has_value());
  const auto over = capture.find(iconfile_log_target, "icon exceeds inline cap");
  ASSERT_EQ(over.size(), 1u);
  EXPECT_EQ(*over[0].field("size"), 524289);

  EXPECT_EQ(read_icon_file_inline(dir.path() / "LOGO.PNG"), "data:image/png;base64,YWJj");
  EXPECT_EQ(read_icon_file_inline(dir.path() / "a.tar.jpeg"), "data:image/jpeg;base64,YWI=");
  EXPECT_FALSE(read_icon_file_inline(dir.path() / ".png").has_value());
  EXPECT_EQ(capture.find(iconfile_log_target, "unsupported icon extension").size(), 1u);
  EXPECT_FALSE(read_icon_file_inline(dir.path() / "gone.png").has_value());
  EXPECT_EQ(capture.find(iconfile_log_target, "cannot stat icon file").size(), 1u);
}

TEST(IconFile, AFolderOrAFifoIsNeverRead) {
  files::TempDir dir;
  fs::create_directory(dir.path() / "folder.png");
  // Opening a FIFO for reading waits until something opens it for writing, so an attempt to read
  // this one would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.png").c_str(), 0600), 0);
  logging::ScopedCapture capture;
  EXPECT_FALSE(read_icon_file_inline(dir.path() / "folder.png").has_value());
  EXPECT_FALSE(read_icon_file_inline(dir.path() / "pipe.png").has_value());
  EXPECT_EQ(capture.find(iconfile_log_target, "cannot read icon file").size(), 2u);
}

TEST(IconFile, WebsiteHostKeyAndAddresses) {
  struct Case {
    std::string address, host, key, first;
  };
  const std::vector<Case> cases{
      {"https://user@WWW.A-b_C:8080/x", "WWW.A-b_C:8080", "www.a-b_c_8080", "https://www.a-b_c:8080/apple-touch-icon.png"},
      {"http://example.com", "example.com", "example.com", "https://example.com/apple-touch-icon.png"},
      {"https://a:b@c@Host.org?q#f", "Host.org", "host.org", "https://host.org/apple-touch-icon.png"},
      {"example.org/path", "example.org", "example.org", "https://example.org/apple-touch-icon.png"},
      {"https://bücher.de/", "bücher.de", "b_cher.de", "https://bücher.de/apple-touch-icon.png"},
      {"https://[::1]:9/", "[::1]:9", "___1__9", "https://[::1]:9/apple-touch-icon.png"},
      {"https:///nothing", "", "", "https:///apple-touch-icon.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url_host(c.address), c.host) << c.address;
    EXPECT_EQ(website_icon_key(c.address), c.key) << c.address;
    const auto urls = website_icon_urls(c.address);
    EXPECT_EQ(urls[0], c.first) << c.address;
    // The second address differs from the first only in its file name.
    EXPECT_EQ(urls[1], c.first.substr(0, c.first.size() - std::string("apple-touch-icon.png").size()) + "favicon.ico");
  }
}

TEST(IconFile, FindsTheCachedWebsiteIconByStemAndKnownExtension) {
  files::TempDir dir;
  // None of these three may match: an unknown extension, a name whose "com" is itself taken as the
  // extension, and a native icon with a different stem.
  write(dir.path() / "example.com.txt", "no");
  write(dir.path() / "example.com", "no");
  write(dir.path() / "native-0000000000000000.png", "no");
  EXPECT_FALSE(find_cached_website_icon(dir.path(), "https://example.com/").has_value());
  write(dir.path() / "example.com.ICO", "yes");
  // The capital letters do not matter on either side: the host is lowered for the key, and "ICO"
  // is a known extension.
  EXPECT_EQ(find_cached_website_icon(dir.path(), "https://Example.com/a"), dir.path() / "example.com.ICO");
  EXPECT_FALSE(find_cached_website_icon(dir.path() / "missing", "https://example.com/").has_value());
}

TEST(IconFile, FinalNamesAndStems) {
  // A trailing slash and a final "." are passed over, but the root and ".." give no name.
  EXPECT_EQ(path_final_name("/a/b.c/"), "b.c");
  EXPECT_EQ(path_final_name("/a/b/."), "b");
  EXPECT_FALSE(path_final_name("/").has_value());
  EXPECT_FALSE(path_final_name("/a/..").has_value());
  EXPECT_EQ(name_stem("a.tar.gz"), "a.tar");
  EXPECT_EQ(name_stem(".bashrc"), ".bashrc");
}

}  // namespace
}  // namespace plivor::shortcuts
