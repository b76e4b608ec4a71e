// The whole user configuration, PlivorConfig, with its default document, its equality and its
// validation. Values only: callable from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/config/appearance.hpp"
#include "core/config/audio.hpp"
#include "core/config/sections.hpp"

namespace plivor::config {

struct McpConfig {
  bool enabled = true;
  std::uint16_t port = 7627;

  bool operator==(const McpConfig&) const = default;
};

enum class RenderingMode { automatic, native, software };

struct SettingsWindowConfig {
  std::uint32_t width = 960;
  std::uint32_t height = 680;
  std::optional<std::int32_t> x;
  std::optional<std::int32_t> y;

  bool operator==(const SettingsWindowConfig&) const = default;
};

struct PlivorConfig {
  LayoutConfig layout;
  ZOrder z_order = ZOrder::top;
  std::string language = "en";
  std::string theme = "default";
  std::string theme_export_dir;
  AppearanceConfig appearance;
  std::vector<std::string> plugin_order;
  std::vector<std::string> plugins_hidden;
  std::vector<std::string> plugins_deactivated;
  ShortcutsConfig shortcuts;
  EffectsConfig effects;
  PopupsConfig popups;
  AudioConfig audio;
  McpConfig mcp;
  bool autostart_initialized = false;
  RenderingMode rendering = RenderingMode::automatic;
  SettingsWindowConfig settings_window;
  std::map<std::string, nlohmann::json> plugins;  // free-form per-plugin settings

  // The default document, the same every time.
  static const PlivorConfig& defaults();
};

// True exactly when every key is equal: floats numerically, paths by component, and the
// free-form plugin values structurally with 1 and 1.0 told apart.
bool config_eq(const PlivorConfig& a, const PlivorConfig& b);

// Nothing, or the constant message of the first rule that fails.
std::optional<std::string_view> validate_config(const PlivorConfig& config);

// The id pinning gives a launchable entry: "sc-" and 8 hex digits of its target's hash.
std::string pin_id(std::string_view source_text);

// The id a new separator gets: "sc-separator-" and the time in nanoseconds, the process id and a
// process-wide count, in hexadecimal, joined by "-". Any thread.
std::string separator_pin_id();

// Every pin gets an id of its own, which a launch and a removal find it by: one read without an
// id, or with an id an earlier pin holds, gets its target's id (a separator a new separator id),
// numbered when that is taken too; an id a pin was read with is never given to another one.
// True when any id was given.
bool give_pins_unique_ids(ShortcutsConfig& shortcuts);

// The first appearance token the theme contract refuses, in name order.
struct TokenRefusal {
  std::string name;
  std::string value;
  std::string reason;
};
std::optional<TokenRefusal> validate_appearance_tokens(const PlivorConfig& config);

// The 17 roots a dotted path may start with, in the order the error message lists them.
inline constexpr std::array<std::string_view, 17> config_path_roots{
    "zOrder",        "language",           "theme",   "themeExportDir", "pluginOrder",   "plugins",
    "mcp",           "rendering",          "layout",  "shortcuts",      "pluginsHidden", "pluginsDeactivated",
    "effects",       "appearance",         "popups",  "audio",          "settingsWindow"};

}  // namespace plivor::config

namespace plivor::json {

template <> struct EnumNames<config::RenderingMode> {
  static constexpr std::array<std::pair<config::RenderingMode, std::string_view>, 3> values{{{config::RenderingMode::automatic, "auto"}, {config::RenderingMode::native, "native"}, {config::RenderingMode::software, "software"}}};
  static constexpr std::string_view description =
      "How the Linux webview is rendered. The choice is read before GTK starts,\n"
      "so changes take effect after an app restart. Other platforms ignore it.";
  static constexpr std::array<std::string_view, 3> texts{{
      "Use native graphics when a DRM render node exists, otherwise Mesa\nsoftware rendering.",
      "Leave WebKit's renderer selection untouched.",
      "Force Mesa CPU rendering even when a GPU exists.",
  }};
};

}  // namespace plivor::json
