/*
 * Runs parse_release_document() on literal documents and ProgressGate on counted chunks. Error
 * texts are compared whole, so rewording a message in the parser, or in the JSON and version
 * errors it passes along, means changing the table here too.
 */
#include "app/updater/release.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace plivor::app::updater {
namespace {

TEST(ReleaseDocument, SelectsThePlatformEntryOrTheTopLevelPackage) {
  // The top level and both platform entries carry different values, so taking the package from the
  // wrong place shows up.
  const auto per_platform = parse_release_document(
      R"({"version":"1.6.0","notes":"n","pub_date":"2026-12-01T00:00:00Z","url":"https://x/top","signature":"top",
          "platforms":{"windows-x86_64":{"url":"https://x/win","signature":"w"},
                       "linux-x86_64":{"url":"https://x/linux","signature":"l"}}})",
      linux_platform_key);
  ASSERT_TRUE(per_platform) << per_platform.error();
  EXPECT_EQ(per_platform->version_text, "1.6.0");
  EXPECT_EQ(per_platform->notes, "n");
  EXPECT_EQ(per_platform->pub_date, "2026-12-01T00:00:00Z");
  EXPECT_EQ(per_platform->url, "https://x/linux");
  EXPECT_EQ(per_platform->signature, "l");
  // `raw` keeps the whole document, including the platform that was not chosen.
  EXPECT_EQ(per_platform->raw["platforms"].size(), 2u);

  const auto top = parse_release_document(R"({"version":"2.0.0-rc.1","url":"https://x/top","signature":"t"})",
                                          linux_platform_key);
  ASSERT_TRUE(top) << top.error();
  EXPECT_EQ(top->url, "https://x/top");
  EXPECT_TRUE(top->version.is_pre_release());
  EXPECT_EQ(top->notes, "");
}

TEST(ReleaseDocument, SaysWhatIsWrong) {
  // The last three rows have no top-level url, yet their errors concern `platforms`, because that
  // member is examined first.
  const std::pair<const char*, const char*> cases[] = {
      {"", "the release document is not valid JSON: EOF while parsing a value at line 1 column 0"},
      {"[]", "the release document is not a JSON object"},
      {R"({"url":"u","signature":"s"})", "the release document has no `version`"},
      {R"({"version":1,"url":"u","signature":"s"})", "`version` of the release document is not a string"},
      {R"({"version":"1.6","url":"u","signature":"s"})",
       "the release version `1.6` is not a semantic version: the patch version is missing"},
      {R"({"version":"1.6.0","signature":"s"})", "the release document has no `url`"},
      {R"({"version":"1.6.0","url":"u"})", "the release document has no `signature`"},
      {R"({"version":"1.6.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
       "the release 1.6.0 offers no package for Linux (linux-x86_64)"},
      {R"({"version":"1.6.0","platforms":{"linux-x86_64":{"url":"u"}}})",
       "the release document has no `signature` in platforms.linux-x86_64"},
      {R"({"version":"1.6.0","platforms":[]})", "`platforms` of the release document is not an object"},
  };
  for (const auto& [text, error] : cases) {
    const auto parsed = parse_release_document(text, linux_platform_key);
    // Ends the test here, since a successful result has no error to read; a differing text below
    // lets the loop go on.
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), error) << text;
  }
}

TEST(ProgressGate, ReportsTheFirstChunkThenOncePer256KiB) {
  // A 1 MiB package in 64 KiB chunks.
  ProgressGate gate;
  std::vector<std::uint64_t> reported;
  for (int i = 0; i < 16; ++i)
    if (gate.add(65536)) reported.push_back(gate.received());
  // Four chunks of 65536 make one step of 262144, so each report follows the last by four chunks.
  // The next would fall at 1114112, past the end, so the full size shows only in received().
  EXPECT_EQ(reported, (std::vector<std::uint64_t>{65536, 327680, 589824, 851968}));
  EXPECT_EQ(gate.received(), 1048576u);

  ProgressGate big;
  EXPECT_TRUE(big.add(1000000));  // the first chunk, whatever its size
  // One byte short of a step since the report at 1000000; the single byte after it reaches the
  // step exactly, which is enough.
  EXPECT_FALSE(big.add(262143));
  EXPECT_TRUE(big.add(1));
}

}  // namespace
}  // namespace plivor::app::updater
