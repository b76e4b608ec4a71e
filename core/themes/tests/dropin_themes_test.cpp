/*
 * Runs the drop-in loader against real files in a temporary folder made afresh for each test. The
 * tests resolve a theme and compare the whole token map or settings object with the bundled data
 * plus the expected change, so a stray extra change fails too. A log capture beside them shows
 * which problems warn and which cases stay silent.
 */
#include "core/themes/dropin_themes.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/logging/capture.hpp"

namespace plivor::themes {
namespace {

namespace fs = std::filesystem;

class DropinThemes : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("plivor-themes-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The test name keeps tests apart, but the seed can repeat between runs, so what an
    // interrupted run left behind is cleared first.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "themes");
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Binary mode writes the bytes unchanged, which the invalid UTF-8 case needs. The stream is a
  // temporary, closed at the end of the statement, so the file is complete before a test reads it.
  void write(const std::string& file, const std::string& text) {
    std::ofstream(dir_ / "themes" / file, std::ios::binary) << text;
  }
  fs::path dir_;
};

// Must equal the log target in dropin_themes.cpp, as events are compared with it exactly.
constexpr std::string_view target = "plivor_core::themes";

TEST_F(DropinThemes, PatchOfABuiltInChangesExactlyThatTokenAndSetting) {
  write("default.json", R"({"--pv-accent": "#00ff00", "settings": {"layout.position": "top"}})");
  logging::ScopedCapture capture;
  TokenMap expected = default_bundled_theme();
  expected["--pv-accent"] = "#00ff00";
  EXPECT_EQ(resolve_theme_tokens(dir_, "default"), expected);
  nlohmann::json settings = find_bundled_theme("default")->document.settings;
  settings["layout.position"] = "top";
  EXPECT_EQ(resolve_theme_settings(dir_, "default"), settings);
  EXPECT_TRUE(capture.events().empty());
}

TEST_F(DropinThemes, NewThemeStartsFromDefaultTokensAndOnlyItsSettings) {
  write("night.json", R"({"--pv-accent": "red", "--pv-text": "#eeeeee", "--night-glow": "1px",
                          "settings": {"zOrder": "bottom", "layout.margin": 4}})");
  const TokenMap tokens = resolve_theme_tokens(dir_, "night");
  // The 111 default tokens plus the new `--night-glow`; the accent and the text color replace
  // existing entries and add none.
  EXPECT_EQ(tokens.size(), 112u);
  EXPECT_EQ(tokens.at("--pv-accent"), "red");
  EXPECT_EQ(tokens.at("--night-glow"), "1px");
  EXPECT_EQ(tokens.at("--pv-bar-bg"), default_bundled_theme().at("--pv-bar-bg"));
  EXPECT_EQ(resolve_theme_settings(dir_, "night"), (nlohmann::json{{"layout.margin", 4}, {"zOrder", "bottom"}}));
  // Opened only now, so that it covers just the absent theme: a missing file must not log.
  logging::ScopedCapture capture;
  EXPECT_EQ(resolve_theme_tokens(dir_, "absent"), default_bundled_theme());
  EXPECT_EQ(resolve_theme_settings(dir_, "absent"), nlohmann::json::object());
  EXPECT_TRUE(capture.events().empty());
}

TEST_F(DropinThemes, BrokenDropInsFallBackWithTheirWarning) {
  write("array.json", "[1, 2]");
  // The byte E9 is an accented letter in Latin-1, but in UTF-8 it needs two continuation bytes,
  // and a quote follows it.
  write("latin1.json", "{\"--pv-accent\": \"caf\xE9\"}");
  fs::create_directories(dir_ / "themes" / "folder.json");
  // The filler alone is 524288 bytes, exactly the limit; the 11 bytes of JSON around it push the
  // file over.
  write("huge.json", "{\"--x\": \"" + std::string(max_theme_file_bytes, 'a') + "\"}");
  write("good.json", R"({"--pv-accent": "blue"})");
  ASSERT_EQ(::mkfifo((dir_ / "themes" / "pipe.json").c_str(), 0600), 0);  // must not wait for a writer
  struct Case {
    std::string name;
    std::string message;
  };
  const std::vector<Case> cases{
      {"array", "theme drop-in is not a JSON object; falling back to default"},
      {"latin1", "theme drop-in not readable; falling back to default"},
      {"folder", "theme drop-in not readable; falling back to default"},
      {"huge", "theme drop-in not readable; falling back to default"},
      {"pipe", "theme drop-in not readable; falling back to default"},
      {"My Theme", "invalid theme name; falling back to default"},
      {"a.b", "invalid theme name; falling back to default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture for each case, so the count of one below proves that a single resolve warns
    // once and not at several stages.
    logging::ScopedCapture capture;
    EXPECT_EQ(resolve_theme_tokens(dir_, c.name), default_bundled_theme());
    const auto events = capture.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, c.message);
    EXPECT_EQ(events[0].target, target);
    EXPECT_EQ(events[0].level, logging::Level::warn);
  }
  EXPECT_EQ(resolve_theme_tokens(dir_, "good").at("--pv-accent"), "blue");
  // A broken patch of a built-in keeps that built-in, not default.
  write("paper.json", "not json");
  EXPECT_EQ(resolve_theme_tokens(dir_, "paper"), find_bundled_theme("paper")->document.tokens);
}

TEST_F(DropinThemes, ListingMergesBuiltInsAndFileStems) {
  // A missing data folder is no error: the bundled names still come back.
  EXPECT_EQ(list_theme_names(dir_ / "missing"),
            (std::vector<std::string>{"default", "paper", "terminal", "topbar"}));
  for (const char* f : {"zen.json", "paper.json", "amber.json", "Night.JSON", ".json", "a.b.json", "My Theme.json", "x.txt"}) {
    write(f, "{}");
  }
  // Order is by byte, so the capital in `My Theme` sorts before the lower-case names. That name is
  // listed even though `is_loadable_theme_name` refuses it, because listing does not apply the
  // name check.
  EXPECT_EQ(list_theme_names(dir_), (std::vector<std::string>{"My Theme", "a.b", "amber", "default", "paper", "terminal",
                                                              "topbar", "zen"}));
}

TEST_F(DropinThemes, GoogleSourceCanonicalisesAndMetaIsReported) {
  write("fonty.json", R"({"--pv-font-sans-source": "google:lora", "--pv-font-sans": "whatever",
                          "meta": {"name": "Fonty", "author": "me"}})");
  EXPECT_EQ(resolve_theme_tokens(dir_, "fonty").at("--pv-font-sans"), "'Lora', serif");
  const auto meta = load_dropin_theme_meta(dir_, "fonty");
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->name, "Fonty");
  EXPECT_EQ(meta->author, "me");
  // The block is present but holds no known member, so it counts as empty and none is returned.
  write("quiet.json", R"({"meta": {"unknown": "x"}})");
  EXPECT_FALSE(load_dropin_theme_meta(dir_, "quiet"));
  // There is no `default.json` here, and the lookup reads drop-in files only.
  EXPECT_FALSE(load_dropin_theme_meta(dir_, "default"));
}

}  // namespace
}  // namespace plivor::themes
