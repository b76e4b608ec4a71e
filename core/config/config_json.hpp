// The JSON forms of the configuration: reading from text (errors with positions) and from a
// parsed value (the same errors without), and the file, compact and value forms of the document
// and of its sections. Values only: callable from any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/config/model.hpp"
#include "core/json/error.hpp"
#include "core/json/record.hpp"

namespace plivor::config {

// The whole document from the text of config.json; only JSON white space may follow the object.
std::expected<PlivorConfig, json::Error> parse_config_bytes(std::string_view text);
std::expected<PlivorConfig, json::Error> config_from_value(const nlohmann::json& value);

// The value form: every object's members sorted by key bytes.
nlohmann::json config_to_value(const PlivorConfig& config);
// The file form without validation (encode_config validates first).
std::string config_file_text(const PlivorConfig& config);

std::expected<LayoutConfig, json::Error> read_layout_config(std::string_view text);
std::expected<LayoutConfig, json::Error> layout_config_from_value(const nlohmann::json& value);
nlohmann::json layout_config_to_value(const LayoutConfig& layout);

std::expected<AppearanceConfig, json::Error> read_appearance_config(std::string_view text);
std::expected<AppearanceConfig, json::Error> appearance_config_from_value(const nlohmann::json& value);
nlohmann::json appearance_config_to_value(const AppearanceConfig& appearance);
std::string appearance_config_compact(const AppearanceConfig& appearance);

std::expected<ShortcutsConfig, json::Error> read_shortcuts_config(std::string_view text);
std::expected<ShortcutsConfig, json::Error> shortcuts_config_from_value(const nlohmann::json& value);
nlohmann::json shortcuts_config_to_value(const ShortcutsConfig& shortcuts);
std::string shortcut_entry_compact(const ShortcutEntry& entry);
// The entries' written form in list order. A path that is not UTF-8 fails the whole list, since
// writing it as text would change the path (invalid_path_text).
std::expected<nlohmann::ordered_json, std::string> write_shortcut_entries(const std::vector<ShortcutEntry>& entries);

std::expected<EffectsConfig, json::Error> read_effects_config(std::string_view text);
std::expected<EffectsConfig, json::Error> effects_config_from_value(const nlohmann::json& value);
nlohmann::json effects_config_to_value(const EffectsConfig& effects);
std::expected<PopupsConfig, json::Error> read_popups_config(std::string_view text);
std::expected<PopupsConfig, json::Error> popups_config_from_value(const nlohmann::json& value);
nlohmann::json popups_config_to_value(const PopupsConfig& popups);
std::expected<AudioConfig, json::Error> read_audio_config(std::string_view text);
std::expected<AudioConfig, json::Error> audio_config_from_value(const nlohmann::json& value);
nlohmann::json audio_config_to_value(const AudioConfig& audio);

// Compact payload pieces. The `serialize_*_field` writers give one member (`"layout":{...}`)
// for an object being written; the others give a whole object.
std::string serialize_layout_config(const LayoutConfig& layout);
std::string serialize_effects_config(const EffectsConfig& effects);
std::string serialize_popups_config(const PopupsConfig& popups);
std::string serialize_audio_config(const AudioConfig& audio);
std::string serialize_settings_window_config(const SettingsWindowConfig& window);
std::string serialize_plugin_settings_field(const std::map<std::string, nlohmann::json>& plugins);
std::string serialize_rendering_mode(std::string_view key, RenderingMode mode);

}  // namespace plivor::config

// The declarations of the configuration's records: reader, writer and schema alike, with the
// texts every schema of them carries.
namespace plivor::json {

#define PLIVOR_CONFIG_RECORD(T)                 \
  template <>                                   \
  struct RecordOf<config::T> {                  \
    static const Record<config::T>& record();   \
  }
PLIVOR_CONFIG_RECORD(MonitorPreference);
PLIVOR_CONFIG_RECORD(LayoutConfig);
PLIVOR_CONFIG_RECORD(AppearanceConfig);
PLIVOR_CONFIG_RECORD(ShortcutEntry);
PLIVOR_CONFIG_RECORD(ShortcutsConfig);
PLIVOR_CONFIG_RECORD(HoverMagnify);
PLIVOR_CONFIG_RECORD(HoverPeek);
PLIVOR_CONFIG_RECORD(EffectsConfig);
PLIVOR_CONFIG_RECORD(PopupsConfig);
PLIVOR_CONFIG_RECORD(AudioLevel);
PLIVOR_CONFIG_RECORD(AudioConfig);
PLIVOR_CONFIG_RECORD(McpConfig);
PLIVOR_CONFIG_RECORD(SettingsWindowConfig);
PLIVOR_CONFIG_RECORD(PlivorConfig);
#undef PLIVOR_CONFIG_RECORD

}  // namespace plivor::json
