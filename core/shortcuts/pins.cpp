/*
 * Decides which one source a pinned entry has, derives the text of its id, and changes the pinned
 * list on a copy of the configuration. The insert and remove functions touch no shared state: they
 * take a configuration and return a changed copy or an error. The apply functions run them inside
 * ConfigWatcher::update, so a duplicate or missing id is judged against the configuration that
 * update passes in, not one the caller read earlier. The snapshot serializer stands apart and
 * appends JSON to the caller's string.
 */
#include "core/shortcuts/pins.hpp"

#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/config/config_json.hpp"
#include "core/config/config_store.hpp"
#include "core/config/model.hpp"
#include "core/json/writer.hpp"
#include "core/text/utf8.hpp"

namespace plivor::shortcuts {

namespace {

std::string label_mode_name(config::LabelMode mode) {
  switch (mode) {
    case config::LabelMode::right: return "right";
    case config::LabelMode::below: return "below";
    case config::LabelMode::hidden: return "hidden";
  }
  // Reached only by a value outside the enumeration; the switch has no default, so compilers can
  // warn when a mode is added and not named here.
  return "hidden";
}

// `change` takes the current configuration and returns the next one or a ShortcutError. Both kinds
// of failure, the change's own and the configuration's, leave here as plain text.
template <class Change>
std::expected<void, std::string> apply_change(config::ConfigWatcher& watcher, Change change) {
  auto applied = watcher.update([&](const config::PlivorConfig& current)
                                    -> std::expected<std::pair<config::PlivorConfig, bool>, ShortcutError> {
    auto next = change(current);
    if (!next) return std::unexpected(std::move(next.error()));
    return std::pair{std::move(*next), true};
  });
  if (applied) return {};
  // The error is a variant: index 0 holds the ShortcutError returned by the lambda, index 1 the
  // configuration's own error, and each has its own way to give its text.
  if (applied.error().index() == 0) return std::unexpected(std::get<0>(applied.error()).text());
  return std::unexpected(std::get<1>(applied.error()).message());
}

}  // namespace

std::expected<ShortcutSource, ShortcutError> classify_shortcut_source(const std::optional<std::string>& desktop_id,
                                                                      const std::optional<std::string>& path,
                                                                      const std::optional<std::string>& url,
                                                                      std::optional<SpecialShortcut> special,
                                                                      bool separator) {
  // Counts presence, not content: a path and an address together give 2 and are refused, while an
  // empty desktop id alone gives 1 and passes.
  const int count = int(desktop_id.has_value()) + int(path.has_value()) + int(url.has_value()) + int(special.has_value());
  if (separator) {
    if (count != 0) return std::unexpected(ShortcutError::invalid_source());
    return ShortcutSource{ShortcutSource::Kind::Separator, {}, {}};
  }
  if (count != 1) return std::unexpected(ShortcutError::invalid_source());
  if (desktop_id) return ShortcutSource{ShortcutSource::Kind::DesktopId, *desktop_id, {}};
  if (path) return ShortcutSource{ShortcutSource::Kind::Path, *path, {}};
  if (url) return ShortcutSource{ShortcutSource::Kind::Url, *url, {}};
  // With a count of 1 and the three others absent, `special` must hold a value, so the dereference
  // is valid.
  return ShortcutSource{ShortcutSource::Kind::Special, {}, *special};
}

std::expected<ShortcutSource, ShortcutError> classify_shortcut_source(const ShortcutEntry& entry) {
  return classify_shortcut_source(entry.desktop_id, entry.path, entry.url, entry.special, entry.separator);
}

std::string shortcut_source_text(const ShortcutSource& source) {
  switch (source.kind) {
    // A path may hold bytes that are not UTF-8, so it is repaired; the desktop id and the address
    // are returned as they are.
    case ShortcutSource::Kind::Path: return text::repair_utf8(source.text);
    case ShortcutSource::Kind::Special:
      // These texts feed the id. With another text the same item would get a new id, and the
      // duplicate check would no longer match it to an entry pinned before.
      return source.special == SpecialShortcut::computer ? "special:computer" : "special:trash";
    case ShortcutSource::Kind::Separator: return {};
    case ShortcutSource::Kind::DesktopId:
    case ShortcutSource::Kind::Url: return source.text;
  }
  return source.text;
}

std::string make_shortcut_id(std::string_view source_text) { return config::pin_id(source_text); }

// Not derived from any content, unlike make_shortcut_id, so a list can hold several separators
// without tripping the duplicate check.
std::string make_separator_id() { return config::separator_pin_id(); }

std::expected<config::PlivorConfig, ShortcutError> insert_pinned_shortcut(const config::PlivorConfig& config,
                                                                         ShortcutEntry entry,
                                                                         std::optional<std::size_t> index) {
  // Looked for before the copy is made, so a refused pin does not copy the configuration.
  for (const auto& pinned : config.shortcuts.pinned) {
    if (pinned.id == entry.id) return std::unexpected(ShortcutError::already_pinned(entry.id));
  }
  config::PlivorConfig next = config;
  auto& list = next.shortcuts.pinned;
  // An index equal to the size is valid and means the end. In a list of three, index 1 makes the
  // entry the second, while 3, 9 or none append it.
  const std::size_t at = index && *index <= list.size() ? *index : list.size();
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
  return next;
}

std::expected<config::PlivorConfig, ShortcutError> remove_pinned_shortcut(const config::PlivorConfig& config,
                                                                         std::string_view id) {
  config::PlivorConfig next = config;
  auto& list = next.shortcuts.pinned;
  // The number of erased entries doubles as the test for a known id; when it is 0, the copy is
  // dropped and `config` is as it was.
  const auto removed = std::erase_if(list, [&](const ShortcutEntry& entry) { return entry.id == id; });
  if (removed == 0) return std::unexpected(ShortcutError::not_pinned(std::string(id)));
  return next;
}

std::expected<void, std::string> apply_pinned_shortcut(config::ConfigWatcher& watcher, ShortcutEntry entry,
                                                       std::optional<std::size_t> index) {
  // `entry` is captured by reference and copied into the insert, not moved, so the lambda leaves
  // it intact and gives the same result if it is run more than once.
  return apply_change(watcher, [&](const config::PlivorConfig& current) {
    return insert_pinned_shortcut(current, entry, index);
  });
}

std::expected<void, std::string> apply_unpinned_shortcut(config::ConfigWatcher& watcher, std::string_view id) {
  // `id` is only a view, so the caller's text has to stay alive until the update returns.
  return apply_change(watcher, [&](const config::PlivorConfig& current) { return remove_pinned_shortcut(current, id); });
}

std::expected<void, std::string> serialize_shortcuts_snapshot(const ShortcutsSnapshot& snapshot, std::string& sink) {
  // Runs first because its failure is the one reported to the caller; `sink` has not been touched
  // at that point.
  auto entries = config::write_shortcut_entries(snapshot.entries);
  if (!entries) return std::unexpected(std::move(entries.error()));
  // ordered_json keeps the members in the order they are assigned, where the plain json type would
  // sort them by name.
  nlohmann::ordered_json pinned = nlohmann::ordered_json::array();
  for (const auto& view : snapshot.pinned) {
    nlohmann::ordered_json item;
    item["id"] = view.id;
    item["label"] = view.label;
    item["icons"] = view.icons;
    // Left out when there is none, so a reader finds the member missing rather than null.
    if (view.desktop_id) item["desktopId"] = *view.desktop_id;
    item["separator"] = view.separator;
    pinned.push_back(std::move(item));
  }
  nlohmann::ordered_json out;
  out["pinned"] = std::move(pinned);
  out["labels"] = label_mode_name(snapshot.labels);
  out["iconSize"] = snapshot.icon_size;
  out["labelSize"] = snapshot.label_size;
  out["entries"] = std::move(*entries);
  // Appended in one step after the whole object is built; what the caller already had in `sink`
  // stays in front of it.
  sink += json::to_compact(out);
  return {};
}

}  // namespace plivor::shortcuts
