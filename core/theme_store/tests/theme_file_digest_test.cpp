/*
 * Compares digests, millisecond times and captured settings with fixed values, along with the way
 * a failed read passes through the digest helpers.
 */
#include "core/theme_store/theme_file_digest.hpp"

#include <gtest/gtest.h>

#include "core/config/config_json.hpp"
#include "core/theme_store/theme_settings_capture.hpp"

namespace plivor::themes {
namespace {

TEST(ThemeFileDigest, Sha256InLowerCaseHex) {
  EXPECT_EQ(hash::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(*theme_file_digest(std::string("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A failed read is not hashed: its error code comes out unchanged, and theme_read_back_error
  // then adds the path to it.
  const std::expected<std::string, std::error_code> failed =
      std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(theme_file_digest(failed).error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(theme_read_back_error("/d/themes/x.json", theme_file_digest(failed)).error().text(),
            "cannot read back /d/themes/x.json: No such file or directory");
  EXPECT_EQ(*theme_read_back_error("/d/themes/x.json", theme_file_digest(std::string("abc"))),
            hash::sha256_hex("abc"));
}

TEST(ThemeFileDigest, UnixTimeInMilliseconds) {
  // This is one millisecond before the epoch (-1000 + 999 = -1), which the unsigned result gives
  // as 0.
  EXPECT_EQ(unix_time_ms(std::timespec{-1, 999'000'000}), 0u);
  EXPECT_EQ(unix_time_ms(std::timespec{0, 999'999}), 0u);
  // Nanoseconds are cut, not rounded: 123'999'999 counts as 123 ms.
  EXPECT_EQ(unix_time_ms(std::timespec{1'700'000'000, 123'999'999}), 1'700'000'000'123u);
  EXPECT_GT(unix_time_ms(), 1'700'000'000'000u);
}

TEST(SettingsCapture, TheAllowedPathsInOrderAndOnlyThoseThatResolve) {
  nlohmann::json config = config::config_to_value(config::PlivorConfig::defaults());
  auto pairs = settings_paths_to_json_pointers(config);
  ASSERT_EQ(pairs.size(), 24u);
  EXPECT_EQ(pairs.front().first, "zOrder");
  EXPECT_EQ(pairs[1], (std::pair<std::string, nlohmann::json>{"layout.position", "bottom"}));
  EXPECT_EQ(pairs.back().first, "shortcuts.labelSize");

  // Dropping "effects" removes five paths, 24 to 19. The null margin still resolves, so it keeps
  // its place at index 7.
  config.erase("effects");
  config["layout"]["margin"] = nullptr;
  pairs = settings_paths_to_json_pointers(config);
  EXPECT_EQ(pairs.size(), 19u);
  EXPECT_EQ(pairs[7], (std::pair<std::string, nlohmann::json>{"layout.margin", nullptr}));
  // No path resolves in a value that is not an object, so the result is empty and not an error.
  EXPECT_TRUE(settings_paths_to_json_pointers(nlohmann::json("not an object")).empty());
}

}  // namespace
}  // namespace plivor::themes
