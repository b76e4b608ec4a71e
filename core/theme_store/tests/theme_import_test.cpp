/*
 * Exercises the import of a theme file from outside the data directory, from deriving its name to
 * the bytes that end up installed. Name derivation is checked as a plain function, while the
 * fixture runs whole imports against a temporary directory in which the source files and the data
 * directory are kept apart. Success and refusal both come back as one string, so a single
 * comparison pins the outcome and its exact wording. Each test gets a fresh fixture, so an
 * installed name in one test cannot collide with another.
 */
#include "core/theme_store/theme_file_store.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/files/temp_dir.hpp"
#include "core/theme_store/tests/theme_test_support.hpp"

namespace plivor::themes {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using testing::put_file;
using testing::repeated;

// Runs of other characters collapse into one hyphen, and hyphens at either end are trimmed, so
// "__a__b__" gives "a-b". The cut falls at 64 characters: "ab " thirty times becomes "ab-" 21
// times (63 characters) plus one "a". Invalid UTF-8 empties the whole name instead of losing just
// the bad byte. The literal "\xC3\x9C" "ber" is split because "b" and "e" are hex digits and would
// otherwise be read into the escape.
TEST(ImportThemeName, DerivedFromTheStem) {
  const struct {
    std::string stem;
    std::string name;
  } cases[] = {
      {"Ocean Breeze (II)", "ocean-breeze-ii"},
      {"Default", "default"},
      {"--", ""},
      {"", ""},
      {".json", "json"},
      {"__a__b__", "a-b"},
      {"caf\xC3\xA9-noir", "caf-noir"},
      {"\xC3\x9C" "ber", "ber"},
      {"v1.2_final", "v1-2-final"},
      {repeated("a", 100), repeated("a", 64)},
      {repeated("a", 63) + "-b", repeated("a", 63)},  // the cut leaves a hyphen at the end
      {repeated("ab ", 30), repeated("ab-", 21) + "a"},
      {"bad\xFFutf8", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(derive_import_theme_name(c.stem), c.name) << c.stem;
}

class ThemeImport : public ::testing::Test {
 protected:
  fs::path source(const std::string& file_name, std::string_view bytes) {
    const fs::path path = dir_.path() / "incoming" / file_name;
    put_file(path, bytes);
    return path;
  }
  // The "name " prefix keeps a successful import from ever reading like an error text in the
  // comparisons.
  std::string import_text(const fs::path& path, bool overwrite = false) {
    auto name = import_theme_file(data_dir(), path, overwrite);
    return name ? "name " + *name : name.error().text();
  }
  // The fixture never creates this directory, so its existence after an import shows that
  // something was written.
  fs::path data_dir() const { return dir_.path() / "data"; }
  files::TempDir dir_{"plivor-theme-import"};
};

TEST_F(ThemeImport, InstallsTheCanonicalFormUnderTheDerivedName) {
  // The upper-case extension is accepted, and the name comes from the file name even though the
  // document carries its own in meta.name.
  const fs::path path = source("Ocean Breeze (II).JSON", R"({
    "settings": {"zOrder": "bottom", "layout.margin": 6},
    "$schema": "https://example.invalid/theme.json",
    "meta": {"name": "Océan Brise", "author": "Zoë"},
    "--pv-text": "#f0f0f0",
    "--pv-accent": "#2a9d8f"
  })");
  EXPECT_EQ(import_text(path), "name ocean-breeze-ii");
  // The installed text differs from the source: "$schema" is gone, keys are sorted at both levels,
  // and non-ASCII letters stay as UTF-8 instead of becoming escapes.
  EXPECT_EQ(file_text(theme_file_path(data_dir(), "ocean-breeze-ii")),
            "{\n  \"--pv-accent\": \"#2a9d8f\",\n  \"--pv-text\": \"#f0f0f0\",\n"
            "  \"meta\": {\n    \"author\": \"Zoë\",\n    \"name\": \"Océan Brise\"\n  },\n"
            "  \"settings\": {\n    \"layout.margin\": 6,\n    \"zOrder\": \"bottom\"\n  }\n}\n");
  EXPECT_EQ(import_text(path), "a theme named \"ocean-breeze-ii\" already exists");
  EXPECT_EQ(import_text(path, true), "name ocean-breeze-ii");
}

TEST_F(ThemeImport, SizeLimitIsExactlyHalfAMebibyte) {
  const std::string body = R"({"--pv-accent": "red"})";
  const std::size_t limit = 512 * 1024;
  // JSON allows trailing spaces, so padding changes only the size: the 22-byte body plus 524266
  // spaces is exactly 524288 bytes and passes, and one more space is refused.
  EXPECT_EQ(import_text(source("edge.json", body + std::string(limit - body.size(), ' '))), "name edge");
  EXPECT_EQ(import_text(source("over.json", body + std::string(limit + 1 - body.size(), ' '))),
            "invalid theme document: file is larger than 512 KiB — not a theme document");
  // Checked before the name: an oversized Default.json is refused for its size.
  EXPECT_EQ(import_text(source("Default.json", std::string(limit + 1, ' '))),
            "invalid theme document: file is larger than 512 KiB — not a theme document");
}

TEST_F(ThemeImport, RefusalsBeforeAnythingIsWritten) {
  const std::string valid = R"({"--pv-accent": "red"})";
  // These four paths are held in variables because the expected messages repeat them in full.
  const fs::path bom = source("bom.json", "\xEF\xBB\xBF" + valid);
  const fs::path broken = source("broken.json", R"({"--pv-accent": "red",})");
  const fs::path array = source("array.json", "[]");
  const fs::path latin = source("latin.json", "{\"--pv-accent\": \"caf\xE9\"}");
  // The name refusal quotes the original stem "--", not the empty name derived from it. In
  // broken.json, column 23 is the closing brace after the trailing comma. A document with several
  // faults, as in bad.json, reports them together, joined by "; ".
  const struct {
    fs::path path;
    std::string text;
  } cases[] = {
      {source("Default.json", valid), "\"default\" is a compiled-in theme and read-only"},
      {source("--.json", valid), "theme name \"--\" must be non-empty and contain only [a-z0-9-]"},
      {source("meta.json", R"({"meta": {"name": "Only meta"}})"),
       "invalid theme document: the file contains no theme tokens and no settings block — not a theme document"},
      {source("empty-settings.json", R"({"settings": {}})"),
       "invalid theme document: the file contains no theme tokens and no settings block — not a theme document"},
      {bom, "invalid theme document " + bom.string() + ": expected value at line 1 column 1"},
      {broken, "invalid theme document " + broken.string() + ": trailing comma at line 1 column 23"},
      {array, "invalid theme document " + array.string() + ": invalid type: sequence, expected a map at line 1 column 0"},
      {latin, "cannot read " + latin.string() + ": stream did not contain valid UTF-8"},
      {source("bad.json", R"({"--pv-accent": 1, "meta": []})"),
       "invalid theme document: token \"--pv-accent\" must have a string value; \"meta\" must be a JSON object of string "
       "fields"},
      {dir_.path() / "incoming", (dir_.path() / "incoming").string() + " is not a regular file"},
      {dir_.path() / "absent.json", "cannot read " + (dir_.path() / "absent.json").string() + ": No such file or directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(import_text(c.path), c.text) << c.path;
  // Checked once after the loop, so it covers the whole table: no refused import may leave even an
  // empty data directory behind.
  EXPECT_FALSE(fs::exists(data_dir()));
}

TEST_F(ThemeImport, FifoIsRefusedWithoutWaitingForAWriter) {
  // A plain blocking open of a FIFO for reading waits until a writer appears, and none ever does
  // here, so opening it that way would hang the test. /dev/zero covers the other trap, a source
  // that never ends.
  const fs::path fifo = dir_.path() / "pipe.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(import_text(fifo), fifo.string() + " is not a regular file");
  EXPECT_EQ(import_text("/dev/zero"), "/dev/zero is not a regular file");
}

TEST_F(ThemeImport, LinksAreFollowed) {
  // The name is taken from the link, not from its target "real", while the regular-file check has
  // to look at the target.
  const fs::path real = source("real.json", R"({"--pv-accent": "red"})");
  const fs::path link = dir_.path() / "Linked Theme.json";
  fs::create_symlink(real, link);
  EXPECT_EQ(import_text(link), "name linked-theme");
}

}  // namespace
}  // namespace plivor::themes
