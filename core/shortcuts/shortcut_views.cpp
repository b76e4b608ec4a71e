#include "core/shortcuts/shortcut_views.hpp"

#include "core/logging/log.hpp"
#include "core/shortcuts/icon_file.hpp"
#include "core/shortcuts/icon_memo.hpp"
#include "core/text/utf8.hpp"

namespace plivor::shortcuts {

namespace {

int source_count(const ShortcutEntry& entry) {
  return int(entry.desktop_id.has_value()) + int(entry.path.has_value()) + int(entry.url.has_value()) +
         int(entry.special.has_value());
}

std::optional<ShortcutTarget> find_target(const ShortcutService& service, const ShortcutEntry& entry) {
  if (entry.desktop_id) {
    auto app = service.find_installed_app(AppSource::desktop_id(*entry.desktop_id));
    if (!app || !*app) return std::nullopt;
    return ShortcutTarget{(*app)->name, (*app)->launch, (*app)->icon};
  }
  if (entry.path) {
    auto described = service.platform().describe_path(*entry.path);
    if (!described) return std::nullopt;
    return std::move(*described);
  }
  return service.platform().describe_special(*entry.special);
}

std::string entry_label(const ShortcutEntry& entry, const std::optional<ShortcutTarget>& target) {
  if (entry.label) return *entry.label;
  if (target) return target->name;
  if (entry.desktop_id && entry.desktop_id->size() >= 8 && entry.desktop_id->ends_with(".desktop"))
    return entry.desktop_id->substr(0, entry.desktop_id->size() - 8);
  if (entry.path) {
    if (auto name = path_final_name(*entry.path)) return text::repair_utf8(name_stem(*name));
  }
  return entry.id;
}

PinnedShortcutView web_page_view(const ShortcutService& service, const ShortcutEntry& entry) {
  const std::string& address = *entry.url;
  PinnedShortcutView view{entry.id, {}, {}, std::nullopt, false};
  view.icons.reserve(3);
  if (auto cached = find_cached_website_icon(service.icon_cache_dir(), address)) {
    if (auto inlined = read_icon_file_inline(*cached)) view.icons.push_back(std::move(*inlined));
  }
  for (auto& url : website_icon_urls(address)) view.icons.push_back(std::move(url));
  if (entry.label) {
    view.label = *entry.label;
  } else {
    std::string host = fold_ascii_lower(url_host(address));
    if (host.size() >= 4 && host.starts_with("www.")) host.erase(0, 4);
    view.label = std::move(host);
  }
  return view;
}

}  // namespace

std::optional<std::string> resolve_shortcut_icon(const ShortcutService& service, const IconSource& source) {
  if (auto remembered = service.icon_memo().find(source)) return *remembered;
  auto made = service.platform().native_icon(source);  // no lock held
  std::optional<std::string> value;
  if (made) {
    value = std::move(*made);
  } else {
    logging::warn(service_log_target, "shortcut icon extraction failed; using the initial-letter tile",
                  {{"icon", logging::TextForm{icon_source_debug(source)}}, {"error", made.error().text()}});
  }
  service.icon_memo().store(source, value);
  return value;
}

std::vector<PinnedShortcutView> list_pinned_shortcuts(const ShortcutService& service,
                                                      const std::vector<ShortcutEntry>& entries) {
  std::vector<PinnedShortcutView> views;
  views.reserve(entries.size());
  for (const ShortcutEntry& entry : entries) {
    const int sources = source_count(entry);
    if (entry.separator && sources == 0) {
      views.push_back({entry.id, "", {}, std::nullopt, true});
      continue;
    }
    const bool valid = !entry.separator && sources == 1;
    if (valid && entry.url) {
      views.push_back(web_page_view(service, entry));
      continue;
    }
    const std::optional<ShortcutTarget> target = valid ? find_target(service, entry) : std::nullopt;
    PinnedShortcutView view{entry.id, entry_label(entry, target), {}, entry.desktop_id, false};
    if (target && target->icon) {
      if (auto icon = resolve_shortcut_icon(service, *target->icon)) view.icons.push_back(std::move(*icon));
    }
    views.push_back(std::move(view));
  }
  return views;
}

ShortcutsSnapshot build_shortcuts_snapshot(const ShortcutService& service, const config::ShortcutsConfig& shortcuts) {
  return ShortcutsSnapshot{list_pinned_shortcuts(service, shortcuts.pinned), shortcuts.labels, shortcuts.icon_size,
                           shortcuts.label_size, shortcuts.pinned};
}

}  // namespace plivor::shortcuts
