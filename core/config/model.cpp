/*
 * Holds the rules for a whole PlivorConfig: when two are equal, whether one is valid, and which id
 * each pin carries. The equality and validation functions only read their arguments, and
 * validation reports the first failure instead of correcting it. Appearance tokens are checked
 * apart from the other rules, so a configuration can pass validate_config and still hold a refused
 * token. give_pins_unique_ids changes its argument, taking candidate ids from pin_id or
 * separator_pin_id. State outliving a call is limited to the static defaults and the separator
 * counter.
 */
#include "core/config/model.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <iterator>
#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/config/sections.hpp"
#include "core/hash/siphash.hpp"
#include "core/json/value.hpp"
#include "core/text/utf8.hpp"
#include "core/themes/token_validation.hpp"

namespace plivor::config {

namespace {

// Serves both audio plugin keys and the theme stem. Lowercase ASCII only, so "weather-2" passes
// while "Weather" stops at its first letter and "my_theme" at the underscore.
bool is_plugin_id(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

// Wider than is_plugin_id: uppercase letters and '_' pass as well, so "pt_BR" is accepted. The
// ranges are ASCII, so a byte of a multi-byte UTF-8 character fails.
bool is_language_stem(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  }
  return true;
}

// Both ends are inclusive. The finite test refuses NaN and the infinities whatever the bounds are.
bool within(double value, double low, double high) { return std::isfinite(value) && value >= low && value <= high; }

}  // namespace

const PlivorConfig& PlivorConfig::defaults() {
  // Built on the first call, which C++ makes thread-safe for a local static; later calls return
  // the same object, so callers copy it before changing anything.
  static const PlivorConfig value{};
  return value;
}

bool config_eq(const PlivorConfig& a, const PlivorConfig& b) {
  if (!layout_config_eq(a.layout, b.layout)) return false;
  if (a.z_order != b.z_order || a.language != b.language || a.theme != b.theme ||
      a.theme_export_dir != b.theme_export_dir || !(a.appearance == b.appearance) ||
      a.plugin_order != b.plugin_order || a.plugins_hidden != b.plugins_hidden ||
      a.plugins_deactivated != b.plugins_deactivated)
    return false;
  if (!shortcuts_config_eq(a.shortcuts, b.shortcuts) || !effects_config_eq(a.effects, b.effects) ||
      !popups_config_eq(a.popups, b.popups) || !(a.audio == b.audio) || !(a.mcp == b.mcp) ||
      a.autostart_initialized != b.autostart_initialized || a.rendering != b.rendering ||
      !(a.settings_window == b.settings_window))
    return false;
  // Equal sizes let the loop below test only one end iterator while it advances both. std::map
  // iterates in key order, so equal maps meet the same key at the same step.
  if (a.plugins.size() != b.plugins.size()) return false;
  for (auto ia = a.plugins.begin(), ib = b.plugins.begin(); ia != a.plugins.end(); ++ia, ++ib) {
    if (ia->first != ib->first || !json::strict_equal(ia->second, ib->second)) return false;
  }
  return true;
}

std::optional<std::string_view> validate_config(const PlivorConfig& c) {
  constexpr std::string_view volume_message = "audio volumes must be integers from 0 to 100";
  if (c.audio.volume > 100) return volume_message;
  // Every volume is checked before any key: a configuration with a malformed key and a volume of
  // 101 reports the volume.
  for (const auto& [id, level] : c.audio.plugins) {
    if (level.volume > 100) return volume_message;
  }
  for (const auto& [id, level] : c.audio.plugins) {
    if (!is_plugin_id(id)) return "audio plugin keys must be valid plugin ids";
  }
  if (!is_language_stem(c.language))
    return "language must be a non-empty file stem containing only letters, digits, '-' or '_'";
  if (!is_plugin_id(c.theme))
    return "theme must be a non-empty file stem containing only lowercase letters, digits or '-'";
  // Only the lower limit needs a test, since a uint16_t cannot exceed 65535.
  if (c.mcp.port < 1024) return "mcp.port must be between 1024 and 65535";
  if (!within(c.layout.divider_ratio, 0.15, 0.85))
    return "layout.dividerRatio must be a finite number between 0.15 and 0.85";
  // Zero is let through first because it means unlimited; otherwise 399 is refused and 400
  // accepted.
  if (c.layout.max_width != 0 && (c.layout.max_width < 400 || c.layout.max_width > 2400))
    return "layout.maxWidth must be 0 (unlimited) or between 400 and 2400";
  if (c.layout.margin > 64) return "layout.margin must be between 0 and 64";
  if (c.shortcuts.icon_size < 16 || c.shortcuts.icon_size > 64) return "shortcuts.iconSize must be between 16 and 64";
  if (c.shortcuts.label_size < 9 || c.shortcuts.label_size > 16) return "shortcuts.labelSize must be between 9 and 16";
  // Written as text, a path that is not UTF-8 would silently become another one.
  if (std::ranges::any_of(c.shortcuts.pinned, [](const ShortcutEntry& e) { return e.path && !text::is_valid_utf8(*e.path); }))
    return invalid_path_text;
  if (!within(c.effects.hover_magnify.scale, 1.0, 1.6))
    return "effects.hoverMagnify.scale must be a finite number between 1 and 1.6";
  if (c.effects.hover_magnify.neighbors > 3) return "effects.hoverMagnify.neighbors must be between 0 and 3";
  if (c.effects.hover_peek.delay_ms < 100 || c.effects.hover_peek.delay_ms > 2000)
    return "effects.hoverPeek.delayMs must be between 100 and 2000";
  if (c.settings_window.width < 640) return "settingsWindow.width must be at least 640";
  if (c.settings_window.height < 480) return "settingsWindow.height must be at least 480";
  return std::nullopt;
}

// Depends on the text alone, so pinning one target twice yields the same id both times;
// give_pins_unique_ids then tells the two apart.
std::string pin_id(std::string_view source_text) { return "sc-" + hash::to_hex16(hash::hash_text(source_text)).substr(0, 8); }

std::string separator_pin_id() {
  // Separates ids made by one process within the same clock reading; the process id separates
  // those of different processes. Being atomic, it gives concurrent callers different counts.
  static std::atomic<std::uint64_t> counter{0};
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The clock's 64-bit count holds every time until 2262.
  const std::uint64_t parts[] = {ns > 0 ? static_cast<std::uint64_t>(ns) : 0, static_cast<std::uint64_t>(::getpid()),
                                 counter.fetch_add(1)};
  std::string id = "sc-separator";
  for (const std::uint64_t part : parts) {
    // Sixteen hex digits hold any 64-bit value, so to_chars cannot run out of room and its error
    // code needs no test. It writes no terminator, hence the append up to its end pointer. Parts
    // 255, 10 and 0 would give "sc-separator-ff-a-0".
    char digits[16];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), part, 16).ptr;
    id += '-';
    id.append(digits, end);
  }
  return id;
}

bool give_pins_unique_ids(ShortcutsConfig& shortcuts) {
  // The ids the pins were read with come first: the first pin holding one keeps it, so an id
  // given to another pin never takes the place of one a later pin already has.
  std::unordered_set<std::string> taken;
  std::vector<bool> keeps;
  keeps.reserve(shortcuts.pinned.size());
  // An empty id short-circuits and is never recorded; a repeated one fails to insert. Ids "a", ""
  // and "a" yield true, false, false, so only the first pin is left alone by the second pass.
  for (const ShortcutEntry& pin : shortcuts.pinned) keeps.push_back(!pin.id.empty() && taken.insert(pin.id).second);
  bool given = false;
  for (std::size_t i = 0; i < shortcuts.pinned.size(); ++i) {
    if (keeps[i]) continue;
    ShortcutEntry& pin = shortcuts.pinned[i];
    // The first target present wins, in the order desktop id, path, url, special. The view points
    // into the pin's own strings, which stay unchanged while the id is worked out.
    std::string_view target = pin.desktop_id ? std::string_view(*pin.desktop_id)
                              : pin.path     ? std::string_view(*pin.path)
                              : pin.url      ? std::string_view(*pin.url)
                              : pin.special  ? (*pin.special == SpecialShortcut::computer ? "special:computer" : "special:trash")
                                             : "";
    const std::string base = pin.separator ? separator_pin_id() : pin_id(target);
    std::string id = base;
    // Numbering starts at 2: if base and base-2 are taken, the pin gets base-3. The set is finite,
    // so a free number is reached.
    for (std::size_t n = 2; taken.contains(id); ++n) id = base + "-" + std::to_string(n);
    // Recorded before the move below empties id of its guaranteed value, so later pins in this
    // pass avoid it too.
    taken.insert(id);
    pin.id = std::move(id);
    given = true;
  }
  return given;
}

std::optional<TokenRefusal> validate_appearance_tokens(const PlivorConfig& config) {
  for (const auto& [name, value] : config.appearance.tokens) {
    // Stops at the first refusal. Name and value are copied because the map is const; the reason
    // belongs to this call and can be moved.
    if (auto reason = themes::validate_theme_token(name, value)) return TokenRefusal{name, value, std::move(*reason)};
  }
  return std::nullopt;
}

}  // namespace plivor::config
