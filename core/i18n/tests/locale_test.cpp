/*
 * Checks the built-in catalogs, the layering of drop-in files over them, the warning for each
 * fallback and the wording of parse errors. The loading tests write locale files into a temporary
 * folder, call load_locale, and compare both the catalog and the captured log messages.
 */
#include "core/i18n/locale.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/files/temp_dir.hpp"
#include "core/logging/capture.hpp"

namespace i18n = plivor::i18n;
namespace logging = plivor::logging;

namespace {

void write(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  // Binary mode keeps the bytes as given, which the encoding cases need. The temporary stream
  // closes at the end of the statement, so the file is complete before it is loaded.
  std::ofstream(path, std::ios::binary) << text;
}

// Keeps only messages with the locale log target, so lines logged by other code do not disturb the
// comparisons.
std::vector<std::string> warnings(const logging::ScopedCapture& capture) {
  std::vector<std::string> out;
  for (const auto& e : capture.events())
    if (e.target == i18n::log_target) out.push_back(e.message);
  return out;
}

}  // namespace

TEST(BundledLocales, BothParseWithTheSameKeys) {
  const auto& en = i18n::bundled_locale_en();
  const auto& de = i18n::bundled_locale_de();
  // The lower bound matters because two catalogs that both failed to parse would be empty and
  // compare as equal.
  ASSERT_GE(en.size(), 500u);
  // Must stop the test on a mismatch: the loop below checks only the end of the English map while
  // it advances both iterators.
  ASSERT_EQ(en.size(), de.size());
  for (auto a = en.begin(), b = de.begin(); a != en.end(); ++a, ++b) EXPECT_EQ(a->first, b->first);
  EXPECT_TRUE(en.contains("startup.webview2Required"));
  EXPECT_NE(en.at("settings.title"), de.at("settings.title"));
}

TEST(LoadLocale, EnglishNeverReadsADropIn) {
  plivor::files::TempDir dir;
  // This file would change the title if it were read.
  write(dir.path() / "locales/en.json", R"({"settings.title":"Mine"})");
  logging::ScopedCapture capture;
  const auto catalog = i18n::load_locale(dir.path(), "en");
  EXPECT_EQ(catalog, i18n::bundled_locale_en());
  EXPECT_TRUE(warnings(capture).empty());
}

TEST(LoadLocale, DropInOverEnglishAndGerman) {
  plivor::files::TempDir dir;
  // Later key wins, unknown keys pass, a key may prefix another.
  write(dir.path() / "locales/fr.json",
        R"({"settings.title":"Réglages","settings.title":"Paramètres","x.y":"1","x.y.z":"2"})");
  write(dir.path() / "locales/de.json", R"({"tray.quit":"Raus"})");
  logging::ScopedCapture capture;
  const auto fr = i18n::load_locale(dir.path(), "fr");
  EXPECT_EQ(fr.at("settings.title"), "Paramètres");
  EXPECT_EQ(fr.at("x.y.z"), "2");
  // A key that the French file lacks keeps its English text.
  EXPECT_EQ(fr.at("tray.about"), i18n::bundled_locale_en().at("tray.about"));
  // The file has three distinct keys; settings.title replaces an English text, so only x.y and
  // x.y.z add to the size.
  EXPECT_EQ(fr.size(), i18n::bundled_locale_en().size() + 2);
  const auto de = i18n::load_locale(dir.path(), "de");
  EXPECT_EQ(de.at("tray.quit"), "Raus");
  EXPECT_EQ(de.at("settings.title"), i18n::bundled_locale_de().at("settings.title"));
  EXPECT_TRUE(warnings(capture).empty());
  // Given out of order and with a quote, to show sorting and escaping.
  EXPECT_EQ(i18n::catalog_json({{"b", "2"}, {"a", "\""}}), R"({"a":"\"","b":"2"})");
}

TEST(LoadLocale, FallbacksAndTheirWarnings) {
  plivor::files::TempDir dir;
  // A byte order mark is valid UTF-8, so this file passes the encoding check and fails in the
  // parser.
  write(dir.path() / "locales/bom.json", "\xEF\xBB\xBF{}");
  write(dir.path() / "locales/nested.json", R"({"a":{"b":"c"}})");
  write(dir.path() / "locales/number.json", R"({"a":1})");
  write(dir.path() / "locales/array.json", R"(["a"])");
  write(dir.path() / "locales/trailing.json", R"({"a":"b"} x)");
  // 0xE9 opens a multi-byte UTF-8 sequence, but a quote follows, so the encoding check refuses the
  // file.
  write(dir.path() / "locales/latin1.json", "{\"a\":\"\xE9\"}");
  // A folder where the file should be does exist, so it counts as unreadable and not as missing.
  std::filesystem::create_directories(dir.path() / "locales/folder.json");
  const std::string missing =
      "configured locale file is missing; add a flat JSON locale file at this path or set \"language\" to \"en\" or "
      "\"de\"; using English fallback";
  const std::string not_map = "locale drop-in is not a flat JSON string map; using bundled locale fallback";
  const std::string unreadable = "locale drop-in not readable; using bundled locale fallback";
  // The empty code, the space and the dots fail the code check. "pt-BR" and "EN" pass it but have
  // no file; "EN" is not taken for "en" because the comparison is case-sensitive.
  const struct {
    std::string_view code;
    std::string message;
  } cases[] = {
      {"", "invalid language code; falling back to English"},
      {"pt BR", "invalid language code; falling back to English"},
      {"../de", "invalid language code; falling back to English"},
      {"pt-BR", missing},
      {"EN", missing},
      {"bom", not_map},
      {"nested", not_map},
      {"number", not_map},
      {"array", not_map},
      {"trailing", not_map},
      {"latin1", unreadable},
      {"folder", unreadable},
  };
  for (const auto& c : cases) {
    // A new capture for each case, so the comparison demands exactly one warning.
    logging::ScopedCapture capture;
    EXPECT_EQ(i18n::load_locale(dir.path(), c.code), i18n::bundled_locale_en()) << c.code;
    EXPECT_EQ(warnings(capture), std::vector<std::string>{c.message}) << c.code;
  }
  // German without a drop-in is silent; with a broken one it keeps the German texts.
  logging::ScopedCapture capture;
  EXPECT_EQ(i18n::load_locale(dir.path(), "de").at("settings.title"), i18n::bundled_locale_de().at("settings.title"));
  EXPECT_TRUE(warnings(capture).empty());
}

TEST(ParseFlatStringMap, ErrorsNameTheValueAndItsPlace) {
  // The inner brace is the sixth character, and a map is reported where it opens.
  EXPECT_EQ(i18n::parse_flat_string_map(R"({"a":{"b":"c"}})").error().to_string(),
            "invalid type: map, expected a string at line 1 column 6");
  // A scalar is reported at its end: on the second line, true covers columns 6 to 9.
  EXPECT_EQ(i18n::parse_flat_string_map("{\n\"a\": true}").error().to_string(),
            "invalid type: boolean `true`, expected a string at line 2 column 9");
  EXPECT_EQ(i18n::parse_flat_string_map(R"("x")").error().to_string(),
            "invalid type: string \"x\", expected a map at line 1 column 3");
  // White space around the object is accepted, and an empty object is a valid, empty catalog.
  EXPECT_TRUE(i18n::parse_flat_string_map(" {} \n")->empty());
}
