#include "core/shortcuts/shortcut_service.hpp"

#include <algorithm>

#include "core/config/config_store.hpp"
#include "core/logging/log.hpp"
#include "core/shortcuts/external_url.hpp"
#include "core/shortcuts/shortcut_worker.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"

namespace plivor::shortcuts {

namespace {

struct PathParts {
  bool rooted = false;
  std::vector<std::string_view> parts;
};

PathParts path_parts(std::string_view path) {
  PathParts out;
  out.rooted = !path.empty() && (path.front() == '/' || path.front() == '\\');
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      const std::string_view part = path.substr(start, i - start);
      if (!part.empty() && part != ".") out.parts.push_back(part);
      start = i + 1;
    }
  }
  return out;
}

bool is_drive(std::string_view part) {
  return part.size() == 2 && part[1] == ':' && ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

bool same_drive(std::string_view a, std::string_view b) { return (a[0] | 0x20) == (b[0] | 0x20); }

bool paths_eq(std::string_view a, std::string_view b) {
  const PathParts pa = path_parts(a);
  const PathParts pb = path_parts(b);
  if (pa.rooted != pb.rooted || pa.parts.size() != pb.parts.size()) return false;
  for (std::size_t i = 0; i < pa.parts.size(); ++i) {
    if (i == 0 && is_drive(pa.parts[0]) && is_drive(pb.parts[0])) {
      if (!same_drive(pa.parts[0], pb.parts[0])) return false;
    } else if (pa.parts[i] != pb.parts[i]) {
      return false;
    }
  }
  return true;
}

std::string source_sort_text(const AppSource& source) {
  return source.kind == AppSource::Kind::Path ? text::repair_utf8(source.text) : source.text;
}

bool contains(std::string_view haystack, std::string_view needle) { return haystack.find(needle) != std::string_view::npos; }

}  // namespace

bool compare_installed_apps(const InstalledApp& a, const InstalledApp& b) {
  const std::string na = text::lower_case_full(a.name);
  const std::string nb = text::lower_case_full(b.name);
  if (na != nb) return na < nb;
  return source_sort_text(a.source) < source_sort_text(b.source);
}

bool app_sources_eq(const AppSource& a, const AppSource& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == AppSource::Kind::DesktopId) return a.text == b.text;
  return paths_eq(a.text, b.text);
}

std::expected<nlohmann::ordered_json, std::string> installed_app_json(const InstalledApp& app) {
  nlohmann::ordered_json out;
  if (app.source.kind == AppSource::Kind::DesktopId) {
    out["desktopId"] = app.source.text;
  } else {
    if (!text::is_valid_utf8(app.source.text)) return std::unexpected(std::string(config::invalid_path_text));
    out["path"] = app.source.text;
  }
  out["name"] = app.name;
  if (app.comment) out["comment"] = *app.comment;
  return out;
}

ShortcutService::ShortcutService(std::shared_ptr<const ShortcutPlatform> platform, std::filesystem::path icon_cache_dir)
    : platform_(std::move(platform)), icon_cache_dir_(std::move(icon_cache_dir)) {}

std::expected<std::shared_ptr<const std::vector<InstalledApp>>, ShortcutError> ShortcutService::scan_installed_apps() const {
  std::lock_guard lock(apps_mutex_);
  if (apps_) return apps_;
  auto scanned = platform_->scan_apps();
  if (!scanned) return std::unexpected(std::move(scanned.error()));
  std::stable_sort(scanned->begin(), scanned->end(), compare_installed_apps);
  logging::debug(service_log_target, "scanned installed applications", {{"count", scanned->size()}});
  apps_ = std::make_shared<const std::vector<InstalledApp>>(std::move(*scanned));
  return apps_;
}

std::expected<std::vector<InstalledApp>, ShortcutError> ShortcutService::search_installed_apps(std::string_view query) const {
  const std::string needle = text::lower_case_full(text::trim_white_space(query));
  auto apps = scan_installed_apps();
  if (!apps) return std::unexpected(std::move(apps.error()));
  std::vector<InstalledApp> out;
  for (const InstalledApp& app : **apps) {
    if (needle.empty() || contains(text::lower_case_full(app.name), needle) ||
        (app.comment && contains(text::lower_case_full(*app.comment), needle))) {
      out.push_back(app);
    }
  }
  return out;
}

std::expected<std::optional<InstalledApp>, ShortcutError> ShortcutService::find_installed_app(const AppSource& source) const {
  auto apps = scan_installed_apps();
  if (!apps) return std::unexpected(std::move(apps.error()));
  for (const InstalledApp& app : **apps) {
    if (app_sources_eq(app.source, source)) return app;
  }
  return std::optional<InstalledApp>();
}

std::expected<ShortcutEntry, ShortcutError> ShortcutService::build_pinned_shortcut(const PinRequest& request) const {
  auto source = classify_shortcut_source(request.desktop_id, request.path, request.url, request.special, request.separator);
  if (!source) return std::unexpected(std::move(source.error()));
  std::string id;
  switch (source->kind) {
    case ShortcutSource::Kind::Separator:
      id = make_separator_id();
      break;
    case ShortcutSource::Kind::DesktopId: {
      auto app = find_installed_app(AppSource::desktop_id(source->text));
      if (!app) return std::unexpected(std::move(app.error()));
      if (!*app) return std::unexpected(ShortcutError::unknown_app(source->text));
      id = make_shortcut_id(source->text);
      break;
    }
    case ShortcutSource::Kind::Path: {
      auto described = platform_->describe_path(source->text);
      if (!described) return std::unexpected(std::move(described.error()));
      id = make_shortcut_id(shortcut_source_text(*source));
      break;
    }
    case ShortcutSource::Kind::Url:
      if (auto refused = validate_external_url(source->text)) return std::unexpected(std::move(*refused));
      id = make_shortcut_id(source->text);
      break;
    case ShortcutSource::Kind::Special:
      id = make_shortcut_id(shortcut_source_text(*source));
      break;
  }
  return ShortcutEntry{std::move(id), request.desktop_id, request.path, request.url, request.special, request.label,
                       request.separator};
}

std::expected<void, ShortcutError> ShortcutService::launch_pinned_shortcut(const ShortcutEntry& entry) const {
  auto source = classify_shortcut_source(entry);
  if (!source) return std::unexpected(std::move(source.error()));
  switch (source->kind) {
    case ShortcutSource::Kind::Separator:
      return std::unexpected(ShortcutError::separator_not_launchable(entry.id));
    case ShortcutSource::Kind::DesktopId: {
      auto app = find_installed_app(AppSource::desktop_id(source->text));
      if (!app) return std::unexpected(std::move(app.error()));
      if (!*app) return std::unexpected(ShortcutError::unknown_app(source->text));
      return platform_->open((*app)->launch);
    }
    case ShortcutSource::Kind::Path: {
      auto described = platform_->describe_path(source->text);
      if (!described) return std::unexpected(std::move(described.error()));
      return platform_->open(described->launch);
    }
    case ShortcutSource::Kind::Special:
      return platform_->open(platform_->describe_special(source->special).launch);
    case ShortcutSource::Kind::Url:
      if (auto refused = validate_external_url(source->text)) return std::unexpected(std::move(*refused));
      return platform_->open_url(source->text);
  }
  return std::unexpected(ShortcutError::invalid_source());
}

std::expected<void, ShortcutError> ShortcutService::open_external_url(const std::string& url) const {
  if (auto refused = validate_external_url(url)) return std::unexpected(std::move(*refused));
  return platform_->open_url(url);
}

std::expected<ShortcutServiceHandle, std::string> start_shortcut_service(const std::filesystem::path& data_dir) {
  const auto icons = config::icon_cache_dir(data_dir);
  auto platform = start_shortcut_worker(icons);
  if (!platform) return std::unexpected("failed to start the shortcut worker: " + platform.error());
  return std::make_shared<ShortcutService>(std::move(*platform), icons);
}

}  // namespace plivor::shortcuts
