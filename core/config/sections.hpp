// The layout, shortcuts, effects and popups sections of config.json: plain values with their
// defaults. Reading and writing live in config_json.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.hpp"
#include "core/config/monitor.hpp"

namespace plivor::config {

enum class BarPosition { top, bottom };
enum class BarVariant { split, rows, solo };
enum class ZoneKind { shortcuts, plugins };
// `auto` is a C++ keyword, so the enumerator is called automatic while its text form in EnumNames
// is "auto".
enum class BarWidth { full, automatic };
// The text form of floating is "float", again because the keyword cannot name an enumerator.
enum class LayoutBehavior { reserve, floating, autohide };
enum class ZOrder { top, bottom };

struct LayoutConfig {
  // No value means no preferred display is set. A theme cannot set this field: activation skips
  // "layout.monitor".
  std::optional<MonitorPreference> monitor;
  BarPosition position = BarPosition::bottom;
  BarVariant variant = BarVariant::split;
  // The type does not limit this; validate_config requires a finite value from 0.15 to 0.85, both
  // included.
  double divider_ratio = 0.5;
  ZoneKind primary_zone = ZoneKind::plugins;
  BarWidth width = BarWidth::automatic;
  // Zero stands for unlimited; any other value must lie between 400 and 2400 to pass
  // validate_config.
  std::uint32_t max_width = 0;
  // At most 64 under validate_config.
  std::uint32_t margin = 10;
  LayoutBehavior behavior = LayoutBehavior::reserve;
  bool yield_to_fullscreen = true;
};

// Floats compare numerically (a NaN is never equal); the monitor by id and label.
bool layout_config_eq(const LayoutConfig& a, const LayoutConfig& b);

enum class LabelMode { right, below, hidden };
// give_pins_unique_ids turns these into "special:computer" and "special:trash" with a two-way
// choice, so a further enumerator would need its own branch there to avoid being hashed as trash.
enum class SpecialShortcut { computer, trash };

// One pinned entry. The configuration stores entries as it receives them: no rule across fields.
struct ShortcutEntry {
  // May be empty or repeated when an entry is read; give_pins_unique_ids fills or replaces it so
  // that each pin can be found by id.
  std::string id;
  // Several targets may be set at once. For deriving an id, this one is preferred over path, then
  // url, then special.
  std::optional<std::string> desktop_id;
  std::optional<std::string> path;  // bytes; one that is not UTF-8 cannot be written
  std::optional<std::string> url;
  std::optional<SpecialShortcut> special;
  std::optional<std::string> label;
  // When true, a new id comes from the clock, process and counter instead of a target, even if
  // target fields are filled.
  bool separator = false;
};

struct ShortcutsConfig {
  // The sequence is part of the value: it affects equality and decides which of two pins sharing
  // an id keeps it.
  std::vector<ShortcutEntry> pinned;
  LabelMode labels = LabelMode::hidden;
  // From 16 to 64 under validate_config.
  std::uint32_t icon_size = 24;
  // From 9 to 16 under validate_config.
  std::uint32_t label_size = 12;
};

// Paths compare component by component: `\` and `/` are both separators, repeated and trailing
// separators do not count, letter case does.
bool shortcut_paths_eq(const std::string& a, const std::string& b);
// Only the path is compared by component; every other field, the id included, must match exactly.
bool shortcut_entry_eq(const ShortcutEntry& a, const ShortcutEntry& b);
bool shortcut_entries_eq(const std::vector<ShortcutEntry>& a, const std::vector<ShortcutEntry>& b);
bool shortcuts_config_eq(const ShortcutsConfig& a, const ShortcutsConfig& b);

// Why an entry's path cannot be written: paths are bytes, the configuration is UTF-8 text.
inline constexpr std::string_view invalid_path_text = "path contains invalid UTF-8 characters";

struct HoverMagnify {
  bool enabled = true;
  // A finite factor from 1 to 1.6 under validate_config, checked even when enabled is false.
  double scale = 1.2;
  // From 0 to 3 under validate_config.
  std::uint32_t neighbors = 2;
};

struct HoverPeek {
  bool enabled = true;
  // Milliseconds, from 100 to 2000 under validate_config, whether or not the peek is enabled.
  std::uint32_t delay_ms = 400;
};

struct EffectsConfig {
  HoverMagnify hover_magnify;
  HoverPeek hover_peek;
};

// Each enumerator needs its row in the EnumNames table below, whose texts use hyphens: top_left is
// "top-left".
enum class PopupPosition { top_left, top_center, top_right, bottom_left, bottom_center, bottom_right };

struct PopupsConfig {
  bool enabled = true;
  PopupPosition position = PopupPosition::bottom_right;
};

// The magnify scale is compared exactly, with no tolerance, so 1.2 and 1.2000001 count as a
// change.
bool effects_config_eq(const EffectsConfig& a, const EffectsConfig& b);
bool popups_config_eq(const PopupsConfig& a, const PopupsConfig& b);

}  // namespace plivor::config

namespace plivor::json {

template <> struct EnumNames<config::BarPosition> {
  // Pairs each enumerator with its configuration text: setting "layout.position" to "top" yields
  // BarPosition::top. The array size has to follow the enum. Too small a size does not compile,
  // while too large a one leaves a value-initialised row with an empty text.
  static constexpr std::array<std::pair<config::BarPosition, std::string_view>, 2> values{{{config::BarPosition::top, "top"}, {config::BarPosition::bottom, "bottom"}}};
  static constexpr std::string_view description = "Screen edge the bar occupies.";
};
template <> struct EnumNames<config::BarVariant> {
  static constexpr std::array<std::pair<config::BarVariant, std::string_view>, 3> values{{{config::BarVariant::split, "split"}, {config::BarVariant::rows, "rows"}, {config::BarVariant::solo, "solo"}}};
  static constexpr std::string_view description = "How the shortcut and tile zones share the bar.";
  // Matched to values by position, so the first text describes split, the second rows and the
  // third solo. Reordering one array means reordering the other.
  static constexpr std::array<std::string_view, 3> texts{{"One row, both zones side by side with a draggable divider.",
                                                          "Two stacked rows, one zone each.",
                                                          "Only the primary zone is visible; the other slides out on demand."}};
};
template <> struct EnumNames<config::ZoneKind> {
  static constexpr std::array<std::pair<config::ZoneKind, std::string_view>, 2> values{{{config::ZoneKind::shortcuts, "shortcuts"}, {config::ZoneKind::plugins, "plugins"}}};
  static constexpr std::string_view description = "Which zone is the primary one (relevant for `rows` and `solo`).";
};
template <> struct EnumNames<config::BarWidth> {
  static constexpr std::array<std::pair<config::BarWidth, std::string_view>, 2> values{{{config::BarWidth::full, "full"}, {config::BarWidth::automatic, "auto"}}};
  static constexpr std::string_view description = "Horizontal extent of the bar.";
  static constexpr std::array<std::string_view, 2> texts{{"Spans the whole screen edge (classic taskbar).",
                                                          "Shrinks to its content and floats centered \u2014 the dock look."}};
};
template <> struct EnumNames<config::LayoutBehavior> {
  // The middle row is where the names part: LayoutBehavior::floating is written "float". The
  // descriptions in texts follow this same row order.
  static constexpr std::array<std::pair<config::LayoutBehavior, std::string_view>, 3> values{{{config::LayoutBehavior::reserve, "reserve"}, {config::LayoutBehavior::floating, "float"}, {config::LayoutBehavior::autohide, "autohide"}}};
  static constexpr std::string_view description = "How the bar interacts with other windows and the docked screen edge.";
  static constexpr std::array<std::string_view, 3> texts{{"Reserve screen space so normal windows do not overlap the bar.",
                                                          "Do not reserve screen space; stacking follows `zOrder`.",
                                                          "Do not reserve screen space and reveal the bar above ordinary windows."}};
};
template <> struct EnumNames<config::ZOrder> {
  // Shares the words "top" and "bottom" with BarPosition, but here they mean stacking and not a
  // screen edge; the separate enum types keep the two from being mixed up.
  static constexpr std::array<std::pair<config::ZOrder, std::string_view>, 2> values{{{config::ZOrder::top, "top"}, {config::ZOrder::bottom, "bottom"}}};
  static constexpr std::string_view description = "Stacking behaviour of the bar window relative to other windows.";
  static constexpr std::array<std::string_view, 2> texts{{"Bar stays above all windows (default).",
                                                          "Bar lies behind all windows, below ordinary windows."}};
};
template <> struct EnumNames<config::LabelMode> {
  static constexpr std::array<std::pair<config::LabelMode, std::string_view>, 3> values{{{config::LabelMode::right, "right"}, {config::LabelMode::below, "below"}, {config::LabelMode::hidden, "hidden"}}};
  static constexpr std::string_view description = "Where a shortcut's text label is rendered relative to its icon.";
};
template <> struct EnumNames<config::SpecialShortcut> {
  static constexpr std::array<std::pair<config::SpecialShortcut, std::string_view>, 2> values{{{config::SpecialShortcut::computer, "computer"}, {config::SpecialShortcut::trash, "trash"}}};
  static constexpr std::string_view description = "A platform-neutral special item exposed by the shortcut zone.";
};
template <> struct EnumNames<config::PopupPosition> {
  // Changing a text here changes which configuration values are recognised, even though the
  // enumerators stay the same.
  static constexpr std::array<std::pair<config::PopupPosition, std::string_view>, 6> values{{{config::PopupPosition::top_left, "top-left"}, {config::PopupPosition::top_center, "top-center"}, {config::PopupPosition::top_right, "top-right"}, {config::PopupPosition::bottom_left, "bottom-left"}, {config::PopupPosition::bottom_center, "bottom-center"}, {config::PopupPosition::bottom_right, "bottom-right"}}};
  static constexpr std::string_view description = "Screen corner/edge where proactive plugin popups stack up.";
};

}  // namespace plivor::json
