/*
 * Decides equality for the layout, shortcuts, effects and popups sections, which config_eq
 * combines into the comparison of a whole configuration. Fields are listed by hand, so one added
 * to a struct must be added here too, or configurations differing only in it count as equal.
 * Shortcut lists compare entry by entry, and each entry's path goes through components instead of
 * a plain string comparison.
 */
#include "core/config/sections.hpp"

#include <string_view>

namespace plivor::config {

bool layout_config_eq(const LayoutConfig& a, const LayoutConfig& b) {
  return a.monitor == b.monitor && a.position == b.position && a.variant == b.variant &&
         a.divider_ratio == b.divider_ratio && a.primary_zone == b.primary_zone && a.width == b.width &&
         a.max_width == b.max_width && a.margin == b.margin && a.behavior == b.behavior &&
         a.yield_to_fullscreen == b.yield_to_fullscreen;
}

namespace {

// Splits at `\` and `/`; empty components (repeated or trailing separators) are dropped, a
// leading separator is kept as the root so "/a" and "a" stay different.
struct PathComponents {
  bool rooted = false;
  std::vector<std::string_view> parts;
};

// For "/a//b/" the result is rooted with parts "a" and "b". The parts are views into the argument,
// so its characters must outlive them.
PathComponents components(std::string_view path) {
  PathComponents out;
  out.rooted = !path.empty() && (path.front() == '/' || path.front() == '\\');
  std::size_t start = 0;
  // Runs one step past the last character so that a final component without a trailing separator
  // is still stored.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (i > start) out.parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

}  // namespace

// Purely textual: the file system is not consulted, and "." and ".." count as ordinary components.
// "C:\a" equals "C:/a", but "/a" differs from "a".
bool shortcut_paths_eq(const std::string& a, const std::string& b) {
  auto ca = components(a);
  auto cb = components(b);
  return ca.rooted == cb.rooted && ca.parts == cb.parts;
}

bool shortcut_entry_eq(const ShortcutEntry& a, const ShortcutEntry& b) {
  // After this test both paths are present or both absent, which makes reading b.path below valid
  // once a.path is known to exist.
  if (a.path.has_value() != b.path.has_value()) return false;
  if (a.path && !shortcut_paths_eq(*a.path, *b.path)) return false;
  return a.id == b.id && a.desktop_id == b.desktop_id && a.url == b.url && a.special == b.special &&
         a.label == b.label && a.separator == b.separator;
}

// Order counts: the same pins in another sequence are not equal.
bool shortcut_entries_eq(const std::vector<ShortcutEntry>& a, const std::vector<ShortcutEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!shortcut_entry_eq(a[i], b[i])) return false;
  }
  return true;
}

bool shortcuts_config_eq(const ShortcutsConfig& a, const ShortcutsConfig& b) {
  return shortcut_entries_eq(a.pinned, b.pinned) && a.labels == b.labels && a.icon_size == b.icon_size &&
         a.label_size == b.label_size;
}

bool effects_config_eq(const EffectsConfig& a, const EffectsConfig& b) {
  return a.hover_magnify.enabled == b.hover_magnify.enabled && a.hover_magnify.scale == b.hover_magnify.scale &&
         a.hover_magnify.neighbors == b.hover_magnify.neighbors && a.hover_peek.enabled == b.hover_peek.enabled &&
         a.hover_peek.delay_ms == b.hover_peek.delay_ms;
}

bool popups_config_eq(const PopupsConfig& a, const PopupsConfig& b) {
  return a.enabled == b.enabled && a.position == b.position;
}

}  // namespace plivor::config
