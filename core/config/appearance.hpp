// The appearance section: chrome, alignment, accent and the user's design-token overrides.
#pragma once

#include <map>
#include <string>

#include "core/json/record.hpp"

namespace plivor::config {

// BarChrome and TileChrome share their enumerator names but are separate types, so one cannot be
// assigned to the other by mistake.
enum class BarChrome { card, flat };
enum class TileChrome { card, flat };
enum class ZoneAlign { left, center, right };
enum class PluginAccent { theme, plugin };

// The initial values here are what a member takes when the configuration leaves it out.
struct AppearanceConfig {
  BarChrome bar_chrome = BarChrome::card;
  TileChrome tile_chrome = TileChrome::card;
  ZoneAlign shortcut_align = ZoneAlign::center;
  ZoneAlign plugin_align = ZoneAlign::center;
  PluginAccent plugin_accent = PluginAccent::theme;
  // A token that is not listed keeps the active theme's value, so an empty map changes nothing.
  std::map<std::string, std::string> tokens;  // ordered by the bytes of the name

  // Token values are compared as text: "#FFF" and "#fff" count as different although CSS reads
  // them as the same color.
  bool operator==(const AppearanceConfig&) const = default;
};

}  // namespace plivor::config

namespace plivor::json {

template <> struct EnumNames<config::BarChrome> {
  // The array size is written by hand. A new enumerator needs its own pair here and a larger size,
  // and the compiler does not ask for either.
  static constexpr std::array<std::pair<config::BarChrome, std::string_view>, 2> values{{{config::BarChrome::card, "card"}, {config::BarChrome::flat, "flat"}}};
  static constexpr std::string_view description =
      "Chrome of the bar surface itself. `Flat` drops the outline AND the drop\n"
      "shadow \u2014 the inset highlights inside the shadow would otherwise stay\n"
      "behind as a visible hairline, so a \"no border\" that keeps them is not a\n"
      "flat design. The background and its opacity are unaffected.";
};
template <> struct EnumNames<config::TileChrome> {
  static constexpr std::array<std::pair<config::TileChrome, std::string_view>, 2> values{{{config::TileChrome::card, "card"}, {config::TileChrome::flat, "flat"}}};
  static constexpr std::string_view description = "Background chrome used for tile tiles.";
};
template <> struct EnumNames<config::ZoneAlign> {
  // These strings are the spellings used in JSON, so renaming one changes which existing
  // configuration files can be read.
  static constexpr std::array<std::pair<config::ZoneAlign, std::string_view>, 3> values{{{config::ZoneAlign::left, "left"}, {config::ZoneAlign::center, "center"}, {config::ZoneAlign::right, "right"}}};
  static constexpr std::string_view description = "Horizontal alignment of the tiles inside a bar zone.";
};
template <> struct EnumNames<config::PluginAccent> {
  // `theme` is also the default in AppearanceConfig, so a manifest accent takes effect only after
  // the user opts in.
  static constexpr std::array<std::pair<config::PluginAccent, std::string_view>, 2> values{{{config::PluginAccent::theme, "theme"}, {config::PluginAccent::plugin, "plugin"}}};
  static constexpr std::string_view description =
      "Whose accent a plugin's tile, flyout and popup use. `Theme` keeps every\n"
      "plugin on the active theme's `--pv-accent`; `Plugin` lets a tile's\n"
      "manifest `accent`/`accent2`/`accentFg` override it.";
};

}  // namespace plivor::json
