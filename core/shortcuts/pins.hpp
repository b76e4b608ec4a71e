// The rules of the pinned list: which members an entry may carry, its stable id, inserting and
// removing on a copy of the configuration, the pin and unpin through the configuration's one
// write path, and the snapshot the windows read. Any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/model.hpp"
#include "core/shortcuts/shortcut_error.hpp"

namespace plivor::config {
class ConfigWatcher;
}

namespace plivor::shortcuts {

using config::ShortcutEntry;
using config::SpecialShortcut;

// The one source of an entry or of a pin request.
struct ShortcutSource {
  enum class Kind { DesktopId, Path, Url, Special, Separator };
  Kind kind = Kind::Separator;
  std::string text;  // the desktop id, path bytes or address
  SpecialShortcut special = SpecialShortcut::computer;
};

// Presence alone counts (an empty text is a source): a separator has none, every other entry
// exactly one.
std::expected<ShortcutSource, ShortcutError> classify_shortcut_source(const std::optional<std::string>& desktop_id,
                                                                      const std::optional<std::string>& path,
                                                                      const std::optional<std::string>& url,
                                                                      std::optional<SpecialShortcut> special,
                                                                      bool separator);
std::expected<ShortcutSource, ShortcutError> classify_shortcut_source(const ShortcutEntry& entry);

// The text an id is made of: the desktop id, the path (not UTF-8: U+FFFD), the address, or
// "special:computer" / "special:trash".
std::string shortcut_source_text(const ShortcutSource& source);

// "sc-" and the high 32 bits of the text's hash (its bytes, then 0xFF; SipHash-1-3, zero key)
// as 8 lower-case hexadecimal digits.
std::string make_shortcut_id(std::string_view source_text);
// "sc-separator-<ns since 1970>-<pid>-<counter>", in lower-case hexadecimal; unique per call.
std::string make_separator_id();

// On a copy: AlreadyPinned for an id already in the list; the entry goes to `index`, or to the
// end when there is none or it lies past the end.
std::expected<config::PlivorConfig, ShortcutError> insert_pinned_shortcut(const config::PlivorConfig& config,
                                                                         ShortcutEntry entry,
                                                                         std::optional<std::size_t> index);
// On a copy: every entry with the id goes; NotPinned when none had it.
std::expected<config::PlivorConfig, ShortcutError> remove_pinned_shortcut(const config::PlivorConfig& config,
                                                                         std::string_view id);

// Through the configuration's write path, under its lock: nothing is written or sent when the
// change fails. The error is the ShortcutError's or the ConfigError's text.
std::expected<void, std::string> apply_pinned_shortcut(config::ConfigWatcher& watcher, ShortcutEntry entry,
                                                       std::optional<std::size_t> index);
std::expected<void, std::string> apply_unpinned_shortcut(config::ConfigWatcher& watcher, std::string_view id);

// One pinned entry as the windows draw it.
struct PinnedShortcutView {
  std::string id;
  std::string label;
  std::vector<std::string> icons;  // data URLs and website icon addresses, best first
  std::optional<std::string> desktop_id;
  bool separator = false;
};

struct ShortcutsSnapshot {
  std::vector<PinnedShortcutView> pinned;
  config::LabelMode labels = config::LabelMode::hidden;
  std::uint32_t icon_size = 0;
  std::uint32_t label_size = 0;
  std::vector<ShortcutEntry> entries;
};

// Appends the compact JSON form; fails, appending nothing, when a path is not UTF-8.
std::expected<void, std::string> serialize_shortcuts_snapshot(const ShortcutsSnapshot& snapshot, std::string& sink);

}  // namespace plivor::shortcuts
