// The list of every known theme with its preview colours, fonts, activation preview and meta,
// and the read-only preview of activating a theme over a configuration. Neither changes the
// configuration or any file; they take no lock and may run on any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/config/model.hpp"
#include "core/json/record.hpp"
#include "core/themes/theme_document.hpp"

namespace plivor::themes {

struct ThemeColors {
  std::string accent;   // --pv-accent
  std::string accent2;  // --pv-accent-2
  std::string surface;  // --pv-bar-bg
  std::string text;     // --pv-text
};

struct ThemeFont {
  std::string family;
  std::string source;
};

struct ThemeFonts {
  ThemeFont sans;
  ThemeFont mono;
};

struct ThemePreview {
  config::LayoutConfig layout;
  config::AppearanceConfig appearance;  // tokens: the theme's resolved tokens
};

enum class ThemeSource { bundled, dropin };

struct ThemeInfo {
  std::string name;
  ThemeSource source = ThemeSource::bundled;
  bool active = false;
  ThemeColors colors;
  ThemeFonts fonts;
  ThemePreview preview;
  std::optional<ThemeMeta> meta;
  // Why its drop-in file cannot be used; only the settings window's list carries it.
  std::optional<std::string> problem;
};

// One entry per name of list_theme_names, in that order. Never fails.
std::vector<ThemeInfo> list_theme_infos(const std::filesystem::path& data_dir, const config::PlivorConfig& config);

// The layout and appearance that activating a theme with these settings would give; refused
// settings are logged and skipped.
ThemePreview preview_theme_settings(const config::PlivorConfig& config, TokenMap tokens,
                                    const nlohmann::json& settings);

// The JSON forms, members in the order above; layout and appearance as config.json has them;
// "problem" last and only when there is one.
nlohmann::ordered_json theme_preview_to_json(const ThemePreview& preview);
nlohmann::ordered_json theme_info_to_json(const ThemeInfo& info);
nlohmann::ordered_json theme_infos_to_json(const std::vector<ThemeInfo>& infos);

}  // namespace plivor::themes

namespace plivor::json {

#define PLIVOR_THEME_RECORD(T)                     \
  template <>                                      \
  struct RecordOf<themes::T> {                     \
    static const Record<themes::T>& record();      \
  }
PLIVOR_THEME_RECORD(ThemeInfo);
PLIVOR_THEME_RECORD(ThemeColors);
PLIVOR_THEME_RECORD(ThemeFonts);
PLIVOR_THEME_RECORD(ThemeFont);
PLIVOR_THEME_RECORD(ThemePreview);
PLIVOR_THEME_RECORD(ThemeMeta);
#undef PLIVOR_THEME_RECORD

}  // namespace plivor::json
