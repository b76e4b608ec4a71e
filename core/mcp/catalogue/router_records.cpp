#include "core/mcp/catalogue/router_records.hpp"

#include "core/mcp/catalogue/resource_texts.hpp"

namespace plivor::json {

using namespace mcp;

namespace {

FieldOptions text_of(std::string_view key) { return {.description = std::string(resource_text(key))}; }

}  // namespace

const Record<BarStateResult>& RecordOf<BarStateResult>::record() {
  static const Record<BarStateResult> r =
      Record<BarStateResult>("BarStateResult")
          .required("layout", &BarStateResult::layout)
          .required("zOrder", &BarStateResult::z_order)
          .required("language", &BarStateResult::language)
          .required("theme", &BarStateResult::theme)
          .required("pluginOrder", &BarStateResult::plugin_order)
          .required("pluginsHidden", &BarStateResult::plugins_hidden, text_of("BarStateResult.pluginsHidden"))
          .required("pluginsDeactivated", &BarStateResult::plugins_deactivated,
                    text_of("BarStateResult.pluginsDeactivated"))
          .required("shortcuts", &BarStateResult::shortcuts)
          .required("effects", &BarStateResult::effects)
          .required("appearance", &BarStateResult::appearance)
          .required("popups", &BarStateResult::popups)
          .required("mcp", &BarStateResult::mcp)
          .required("settingsWindow", &BarStateResult::settings_window)
          .required("plugins", &BarStateResult::plugins)
          .ignore_unknown();
  return r;
}

const Record<SettingsGetResult>& RecordOf<SettingsGetResult>::record() {
  static const Record<SettingsGetResult> r =
      Record<SettingsGetResult>("SettingsGetResult")
          .optional("path", &SettingsGetResult::path, text_of("SettingsGetResult.path"))
          .required("value", &SettingsGetResult::value)
          .ignore_unknown();
  return r;
}

const Record<ThemeListResult>& RecordOf<ThemeListResult>::record() {
  static const Record<ThemeListResult> r =
      Record<ThemeListResult>("ThemeListResult").required("themes", &ThemeListResult::themes).ignore_unknown();
  return r;
}

const Record<ThemeGetResult>& RecordOf<ThemeGetResult>::record() {
  static const Record<ThemeGetResult> r =
      Record<ThemeGetResult>("ThemeGetResult")
          .required("name", &ThemeGetResult::name)
          .required("tokens", &ThemeGetResult::tokens, text_of("ThemeGetResult.tokens"))
          .required("settings", &ThemeGetResult::settings, text_of("ThemeGetResult.settings"))
          .required("baseTheme", &ThemeGetResult::base_theme, text_of("ThemeGetResult.baseTheme"))
          .optional("meta", &ThemeGetResult::meta, text_of("ThemeGetResult.meta"))
          .required("contract", &ThemeGetResult::contract, text_of("ThemeGetResult.contract"))
          .ignore_unknown();
  return r;
}

const Record<ProviderSnapshotResult>& RecordOf<ProviderSnapshotResult>::record() {
  static const Record<ProviderSnapshotResult> r = Record<ProviderSnapshotResult>("ProviderSnapshotResult")
                                                      .required("providers", &ProviderSnapshotResult::providers)
                                                      .ignore_unknown();
  return r;
}

const Record<ShortcutListResult>& RecordOf<ShortcutListResult>::record() {
  static const Record<ShortcutListResult> r =
      Record<ShortcutListResult>("ShortcutListResult").required("pinned", &ShortcutListResult::pinned).ignore_unknown();
  return r;
}

}  // namespace plivor::json
