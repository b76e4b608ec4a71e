// Setting one value of the configuration by dotted path, and theme activation through the path
// `theme`. Pure functions of their inputs (plus two file look-ups when a theme is activated):
// they never save; the caller stores the result through ConfigWatcher::update.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/config/model.hpp"

namespace plivor::config {

struct ConfigPathError {
  enum class Kind { UnknownRoot, EmptySegment, NotAnObject, NoValue, EncodedString, Rejected, Invalid, InvalidToken,
                    ThemeNotInstalled, Serialize };
  Kind kind;
  std::string path;     // the whole path (the theme name for ThemeNotInstalled, the token name for InvalidToken)
  std::string segment;  // NotAnObject, NoValue; the token value for InvalidToken
  std::string detail;   // the reading error, validation message, token reason or writer error

  // The one-line text commands and tools report.
  std::string message() const;
};

// The 24 whole paths a theme's settings may set.
const std::vector<std::string_view>& theme_settings_allowlist();

std::expected<PlivorConfig, ConfigPathError> set_config_path(const PlivorConfig& current, std::string_view path,
                                                             nlohmann::json value);

struct ThemeSettingsResult {
  PlivorConfig config;
  std::vector<std::string> skipped;
};

ThemeSettingsResult apply_allowed_theme_settings(PlivorConfig config, const nlohmann::json& settings);

// `data_dir` is used only for the path `theme`. The skipped theme settings have been logged.
std::expected<ThemeSettingsResult, ConfigPathError> set_config_value(const std::filesystem::path& data_dir,
                                                                     const PlivorConfig& current, std::string_view path,
                                                                     nlohmann::json value);

}  // namespace plivor::config
