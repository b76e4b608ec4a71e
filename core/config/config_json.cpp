#include "core/config/config_json.hpp"

#include "core/json/reader.hpp"
#include "core/json/record.hpp"
#include "core/json/writer.hpp"

namespace plivor::json {

using namespace plivor::config;

namespace {
// Members with a default: absent takes it, null is a type error (never defaulted).
FieldOptions options(Null null, bool write_null) {
  FieldOptions o;
  o.null = null;
  o.write_null = write_null;
  return o;
}
const FieldOptions strict = options(Null::value, false);
const FieldOptions nullable_written = options(Null::absent, true);
}  // namespace

template <> struct RecordOf<MonitorPreference> {
  static const Record<MonitorPreference>& record() {
    static const Record<MonitorPreference> r = Record<MonitorPreference>("MonitorPreference")
                                                   .required("id", &MonitorPreference::id)
                                                   .required("label", &MonitorPreference::label);
    return r;
  }
};

template <> struct RecordOf<LayoutConfig> {
  static const Record<LayoutConfig>& record() {
    static const Record<LayoutConfig> r = Record<LayoutConfig>("LayoutConfig")
                                              .optional("monitor", &LayoutConfig::monitor, nullable_written)
                                              .optional("position", &LayoutConfig::position, strict)
                                              .optional("variant", &LayoutConfig::variant, strict)
                                              .optional("dividerRatio", &LayoutConfig::divider_ratio, strict)
                                              .optional("primaryZone", &LayoutConfig::primary_zone, strict)
                                              .optional("width", &LayoutConfig::width, strict)
                                              .optional("maxWidth", &LayoutConfig::max_width, strict)
                                              .optional("margin", &LayoutConfig::margin, strict)
                                              .optional("behavior", &LayoutConfig::behavior, strict)
                                              .optional("yieldToFullscreen", &LayoutConfig::yield_to_fullscreen, strict);
    return r;
  }
};

template <> struct RecordOf<AppearanceConfig> {
  static const Record<AppearanceConfig>& record() {
    static const Record<AppearanceConfig> r = Record<AppearanceConfig>("AppearanceConfig")
                                                  .optional("barChrome", &AppearanceConfig::bar_chrome, strict)
                                                  .optional("tileChrome", &AppearanceConfig::tile_chrome, strict)
                                                  .optional("shortcutAlign", &AppearanceConfig::shortcut_align, strict)
                                                  .optional("pluginAlign", &AppearanceConfig::plugin_align, strict)
                                                  .optional("pluginAccent", &AppearanceConfig::plugin_accent, strict)
                                                  .optional("tokens", &AppearanceConfig::tokens, strict);
    return r;
  }
};

template <> struct RecordOf<ShortcutEntry> {
  static const Record<ShortcutEntry>& record() {
    static const Record<ShortcutEntry> r =
        Record<ShortcutEntry>("ShortcutEntry")
            .optional("id", &ShortcutEntry::id, strict)
            .optional("desktopId", &ShortcutEntry::desktop_id)
            .optional("path", &ShortcutEntry::path)
            .optional("url", &ShortcutEntry::url)
            .optional("special", &ShortcutEntry::special)
            .optional("label", &ShortcutEntry::label)
            .custom(
                "separator",
                [](ShortcutEntry& out, const Node& node) -> Status {
                  auto v = read<bool>(node);
                  if (!v) return std::unexpected(v.error());
                  out.separator = *v;
                  return {};
                },
                // A false separator is left out of every written form.
                [](const ShortcutEntry& in, nlohmann::ordered_json& out) {
                  if (in.separator) out["separator"] = true;
                },
                false, strict);
    return r;
  }
};

template <> struct RecordOf<ShortcutsConfig> {
  static const Record<ShortcutsConfig>& record() {
    static const Record<ShortcutsConfig> r = Record<ShortcutsConfig>("ShortcutsConfig")
                                                 .optional("pinned", &ShortcutsConfig::pinned, strict)
                                                 .optional("labels", &ShortcutsConfig::labels, strict)
                                                 .optional("iconSize", &ShortcutsConfig::icon_size, strict)
                                                 .optional("labelSize", &ShortcutsConfig::label_size, strict);
    return r;
  }
};

template <> struct RecordOf<HoverMagnify> {
  static const Record<HoverMagnify>& record() {
    static const Record<HoverMagnify> r = Record<HoverMagnify>("HoverMagnify")
                                              .optional("enabled", &HoverMagnify::enabled, strict)
                                              .optional("scale", &HoverMagnify::scale, strict)
                                              .optional("neighbors", &HoverMagnify::neighbors, strict);
    return r;
  }
};

template <> struct RecordOf<HoverPeek> {
  static const Record<HoverPeek>& record() {
    static const Record<HoverPeek> r = Record<HoverPeek>("HoverPeek")
                                           .optional("enabled", &HoverPeek::enabled, strict)
                                           .optional("delayMs", &HoverPeek::delay_ms, strict);
    return r;
  }
};

template <> struct RecordOf<EffectsConfig> {
  static const Record<EffectsConfig>& record() {
    static const Record<EffectsConfig> r = Record<EffectsConfig>("EffectsConfig")
                                               .optional("hoverMagnify", &EffectsConfig::hover_magnify, strict)
                                               .optional("hoverPeek", &EffectsConfig::hover_peek, strict);
    return r;
  }
};

template <> struct RecordOf<PopupsConfig> {
  static const Record<PopupsConfig>& record() {
    static const Record<PopupsConfig> r = Record<PopupsConfig>("PopupsConfig")
                                              .optional("enabled", &PopupsConfig::enabled, strict)
                                              .optional("position", &PopupsConfig::position, strict);
    return r;
  }
};

template <> struct RecordOf<AudioLevel> {
  static const Record<AudioLevel>& record() {
    static const Record<AudioLevel> r = Record<AudioLevel>("AudioLevel")
                                            .optional("volume", &AudioLevel::volume, strict)
                                            .optional("muted", &AudioLevel::muted, strict);
    return r;
  }
};

template <> struct RecordOf<AudioConfig> {
  static const Record<AudioConfig>& record() {
    static const Record<AudioConfig> r = Record<AudioConfig>("AudioConfig")
                                             .optional("volume", &AudioConfig::volume, strict)
                                             .optional("muted", &AudioConfig::muted, strict)
                                             .optional("notificationSounds", &AudioConfig::notification_sounds, strict)
                                             .optional("plugins", &AudioConfig::plugins, strict);
    return r;
  }
};

template <> struct RecordOf<McpConfig> {
  static const Record<McpConfig>& record() {
    static const Record<McpConfig> r = Record<McpConfig>("McpConfig")
                                           .optional("enabled", &McpConfig::enabled, strict)
                                           .optional("port", &McpConfig::port, strict);
    return r;
  }
};

template <> struct RecordOf<SettingsWindowConfig> {
  static const Record<SettingsWindowConfig>& record() {
    static const Record<SettingsWindowConfig> r = Record<SettingsWindowConfig>("SettingsWindowConfig")
                                                      .optional("width", &SettingsWindowConfig::width, strict)
                                                      .optional("height", &SettingsWindowConfig::height, strict)
                                                      .optional("x", &SettingsWindowConfig::x, nullable_written)
                                                      .optional("y", &SettingsWindowConfig::y, nullable_written);
    return r;
  }
};

template <> struct RecordOf<PlivorConfig> {
  static const Record<PlivorConfig>& record() {
    static const Record<PlivorConfig> r =
        Record<PlivorConfig>("PlivorConfig")
            .optional("layout", &PlivorConfig::layout, strict)
            .optional("zOrder", &PlivorConfig::z_order, strict)
            .optional("language", &PlivorConfig::language, strict)
            .optional("theme", &PlivorConfig::theme, strict)
            .optional("themeExportDir", &PlivorConfig::theme_export_dir, strict)
            .optional("appearance", &PlivorConfig::appearance, strict)
            .optional("pluginOrder", &PlivorConfig::plugin_order, strict)
            .optional("pluginsHidden", &PlivorConfig::plugins_hidden, strict)
            .optional("pluginsDeactivated", &PlivorConfig::plugins_deactivated, strict)
            .optional("shortcuts", &PlivorConfig::shortcuts, strict)
            .optional("effects", &PlivorConfig::effects, strict)
            .optional("popups", &PlivorConfig::popups, strict)
            .optional("audio", &PlivorConfig::audio, strict)
            .optional("mcp", &PlivorConfig::mcp, strict)
            .optional("autostartInitialized", &PlivorConfig::autostart_initialized, strict)
            .optional("rendering", &PlivorConfig::rendering, strict)
            .optional("settingsWindow", &PlivorConfig::settings_window, strict)
            .optional("plugins", &PlivorConfig::plugins, strict);
    return r;
  }
};

}  // namespace plivor::json

namespace plivor::config {

nlohmann::json to_sorted_value(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::object: {
      nlohmann::json out = nlohmann::json::object();
      for (const auto& [key, member] : value.items()) out[key] = to_sorted_value(member);
      return out;
    }
    case nlohmann::ordered_json::value_t::array: {
      nlohmann::json out = nlohmann::json::array();
      for (const auto& element : value) out.push_back(to_sorted_value(element));
      return out;
    }
    case nlohmann::ordered_json::value_t::string: return value.get<std::string>();
    case nlohmann::ordered_json::value_t::boolean: return value.get<bool>();
    case nlohmann::ordered_json::value_t::number_integer: return value.get<std::int64_t>();
    case nlohmann::ordered_json::value_t::number_unsigned: return value.get<std::uint64_t>();
    case nlohmann::ordered_json::value_t::number_float: return value.get<double>();
    default: return nullptr;
  }
}

namespace {

template <class T>
nlohmann::json value_of(const T& record) {
  return to_sorted_value(json::to_ordered(record));
}

template <class T>
std::string member_compact(std::string_view key, const T& record) {
  nlohmann::ordered_json wrapper = nlohmann::ordered_json::object();
  wrapper[std::string(key)] = json::to_ordered(record);
  std::string text = json::to_compact(wrapper);
  return text.substr(1, text.size() - 2);  // the member without the surrounding braces
}

}  // namespace

std::expected<PlivorConfig, json::Error> parse_config_bytes(std::string_view text) {
  return json::from_text<PlivorConfig>(text);
}
std::expected<PlivorConfig, json::Error> config_from_value(const nlohmann::json& value) {
  return json::from_value<PlivorConfig>(value);
}
nlohmann::json config_to_value(const PlivorConfig& config) { return value_of(config); }
std::string config_file_text(const PlivorConfig& config) { return json::file_text(config); }

std::expected<LayoutConfig, json::Error> read_layout_config(std::string_view text) {
  return json::from_text<LayoutConfig>(text);
}
std::expected<LayoutConfig, json::Error> layout_config_from_value(const nlohmann::json& value) {
  return json::from_value<LayoutConfig>(value);
}
nlohmann::json layout_config_to_value(const LayoutConfig& layout) { return value_of(layout); }

std::expected<AppearanceConfig, json::Error> read_appearance_config(std::string_view text) {
  return json::from_text<AppearanceConfig>(text);
}
std::expected<AppearanceConfig, json::Error> appearance_config_from_value(const nlohmann::json& value) {
  return json::from_value<AppearanceConfig>(value);
}
nlohmann::json appearance_config_to_value(const AppearanceConfig& appearance) { return value_of(appearance); }
std::string appearance_config_compact(const AppearanceConfig& appearance) { return json::compact_text(appearance); }

std::expected<ShortcutsConfig, json::Error> read_shortcuts_config(std::string_view text) {
  return json::from_text<ShortcutsConfig>(text);
}
std::expected<ShortcutsConfig, json::Error> shortcuts_config_from_value(const nlohmann::json& value) {
  return json::from_value<ShortcutsConfig>(value);
}
nlohmann::json shortcuts_config_to_value(const ShortcutsConfig& shortcuts) { return value_of(shortcuts); }
std::string shortcut_entry_compact(const ShortcutEntry& entry) { return json::compact_text(entry); }

std::expected<EffectsConfig, json::Error> read_effects_config(std::string_view text) {
  return json::from_text<EffectsConfig>(text);
}
std::expected<EffectsConfig, json::Error> effects_config_from_value(const nlohmann::json& value) {
  return json::from_value<EffectsConfig>(value);
}
nlohmann::json effects_config_to_value(const EffectsConfig& effects) { return value_of(effects); }
std::expected<PopupsConfig, json::Error> read_popups_config(std::string_view text) {
  return json::from_text<PopupsConfig>(text);
}
std::expected<PopupsConfig, json::Error> popups_config_from_value(const nlohmann::json& value) {
  return json::from_value<PopupsConfig>(value);
}
nlohmann::json popups_config_to_value(const PopupsConfig& popups) { return value_of(popups); }
std::expected<AudioConfig, json::Error> read_audio_config(std::string_view text) {
  return json::from_text<AudioConfig>(text);
}
std::expected<AudioConfig, json::Error> audio_config_from_value(const nlohmann::json& value) {
  return json::from_value<AudioConfig>(value);
}
nlohmann::json audio_config_to_value(const AudioConfig& audio) { return value_of(audio); }

std::string serialize_layout_config(const LayoutConfig& layout) { return member_compact("layout", layout); }
std::string serialize_effects_config(const EffectsConfig& effects) { return member_compact("effects", effects); }
std::string serialize_popups_config(const PopupsConfig& popups) { return member_compact("popups", popups); }
std::string serialize_audio_config(const AudioConfig& audio) { return json::compact_text(audio); }
std::string serialize_settings_window_config(const SettingsWindowConfig& window) {
  return json::compact_text(window);
}
std::string serialize_plugin_settings_field(const std::map<std::string, nlohmann::json>& plugins) {
  return member_compact("plugins", plugins);
}
std::string serialize_rendering_mode(std::string_view key, RenderingMode mode) { return member_compact(key, mode); }

}  // namespace plivor::config
