/*
 * Checks that an embedded asset table gives back the bytes of its source folder and serves them
 * with the right path, type and policy. The expected script hashes are computed here from what get
 * decodes, compared with those of hashes_for_page, and then looked for in the header that serve
 * returns. The shell table is compared only when it was built and its folder still exists.
 */
#include "app/context/asset_set.hpp"

#include "core/files/read_file.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>

namespace plivor::app::context {
const AssetTable& fixture_assets();
}

namespace {

using namespace plivor::app::context;
namespace fs = std::filesystem;

// Returns a script hash in the form a policy lists it, single quotes included. EVP_EncodeBlock
// writes 4 characters for 3 bytes and pads the last group, so the 32 digest bytes give 44
// characters plus a NUL; the returned length leaves the NUL out.
std::string sha256_source(std::string_view bytes) {
  unsigned char d[32];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha256(), nullptr);
  unsigned char b64[64];
  int len = EVP_EncodeBlock(b64, d, 32);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(len)) + "'";
}

// Every embedded path decodes to the file it came from, and every file of the folder is there.
void expect_table_matches_folder(const AssetSet& set) {
  const fs::path root{std::string(set.source())};
  std::size_t on_disk = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    ++on_disk;
    // Table paths start at the folder and use forward slashes: assets/a.css under root is looked
    // up as /assets/a.css.
    std::string path = "/" + fs::relative(e.path(), root).generic_string();
    auto decoded = set.get(path);
    ASSERT_TRUE(decoded) << path;
    EXPECT_EQ(*decoded, *plivor::files::read_file(e.path())) << path;
  }
  // The loop shows that the files on disk are in the table; equal counts then rule out entries
  // with no file behind them.
  EXPECT_EQ(set.list().size(), on_disk);
}

TEST(AssetSet, FixtureTableDecodesByteForByte) {
  AssetSet set(fixture_assets());
  ASSERT_TRUE(set.built());
  expect_table_matches_folder(set);
}

TEST(AssetSet, ShellTableDecodesByteForByte) {
  AssetSet set(shell_assets());
  if (!set.built()) GTEST_SKIP() << "shell/dist was not built before this build; run npm run build in shell/";
  // Without this check the directory iterator would throw when the folder is gone.
  if (!fs::is_directory(std::string(set.source())))
    GTEST_SKIP() << "shell/dist was removed after this build embedded it";
  expect_table_matches_folder(set);
  auto served = set.serve("/index.html", default_content_security_policy());
  ASSERT_TRUE(served && served->csp);
}

TEST(AssetSet, ScriptHashesAreThoseOfTheDecodedScripts) {
  AssetSet set(fixture_assets());
  auto script = set.get("/assets/index-Aa11Bb22.js");
  ASSERT_TRUE(script);
  auto hashes = set.hashes_for_page("/index.html");
  // One script file, then the page's one inline script.
  ASSERT_EQ(hashes.size(), 2u);
  EXPECT_EQ(hashes[0], sha256_source(*script));
  EXPECT_EQ(hashes[1], sha256_source("window.inlineRan = true;"));
  EXPECT_EQ(set.hashes_for_page("/other.html").size(), 1u);
  std::string changed = *script;
  changed.back() = ' ';
  EXPECT_NE(sha256_source(changed), hashes[0]);
}

TEST(AssetSet, ServeFallsBackToIndexAndIsCaseSensitive) {
  AssetSet set(fixture_assets());
  const auto policy = default_content_security_policy();
  struct Case {
    std::string request, served;
    // The paths that missed, in order: /settings as it stands, then with .html, then with
    // /index.html. The final fallback to /index.html is not recorded, and an exact hit leaves the
    // list empty.
    std::vector<std::string> tried;
  } cases[] = {
      {"/index.html", "/index.html", {}},
      {"/settings", "/index.html", {"/settings", "/settings.html", "/settings/index.html"}},
      {"/Index.html", "/index.html", {"/Index.html", "/Index.html.html", "/Index.html/index.html"}},
      {"/assets/index-Cc33Dd44.css", "/assets/index-Cc33Dd44.css", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> tried;
    auto served = set.serve(c.request, policy, &tried);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->path, c.served) << c.request;
    EXPECT_EQ(tried, c.tried) << c.request;
  }
  auto css = set.serve("/assets/index-Cc33Dd44.css", policy);
  EXPECT_EQ(css->content_type, "text/css");
  EXPECT_FALSE(css->csp);
}

TEST(AssetSet, HtmlCarriesPolicyWithHashesAfterSelf) {
  AssetSet set(fixture_assets());
  auto page = set.serve("/index.html", default_content_security_policy());
  ASSERT_TRUE(page && page->csp);
  const auto hashes = set.hashes_for_page("/index.html");
  // The script file's hash comes before the inline script's, both right after 'self'. The search
  // is for a substring, so more sources may follow.
  const std::string expected_script = "script-src 'self' " + hashes[0] + " " + hashes[1];
  EXPECT_NE(page->csp->find(expected_script), std::string::npos) << *page->csp;
  EXPECT_NE(page->csp->find("style-src 'self' 'unsafe-inline'"), std::string::npos);
  EXPECT_NE(page->csp->find("frame-src http://127.0.0.1:*"), std::string::npos);
  EXPECT_EQ(page->content_type, "text/html");
}

// 'self' is put in front of script-src only when there are hashes to add; without hashes the
// directive keeps its own source alone. A directive with an empty value is written as its bare
// name, with no trailing space.
TEST(CspHeader, SelfIsAddedWhenMissing) {
  ContentSecurityPolicy policy{{"script-src", "https://x.test"}, {"style-src", ""}};
  std::vector<std::string> hashes{"'sha256-a'"};
  EXPECT_EQ(csp_header(policy, hashes), "script-src 'self' https://x.test 'sha256-a'; style-src");
  EXPECT_EQ(csp_header(policy, {}), "script-src https://x.test; style-src");
}

TEST(Brotli, CorruptStreamIsNothing) {
  const unsigned char junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_FALSE(brotli_decode(junk, 100));
}

}  // namespace
