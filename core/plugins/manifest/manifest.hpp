// The plugin manifest `plivor.json`: strict about what running a plugin needs, lenient about
// the rest, with every dropped item described in `diagnostics`.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/plugins/manifest/tile_def.hpp"

namespace plivor::plugins {

enum class PluginRuntime { python, exec };

struct PluginManifest {
  std::string id;
  std::string name;
  std::string version;
  std::optional<std::string> description;
  std::uint32_t protocol_version = 1;
  PluginRuntime runtime = PluginRuntime::python;
  std::optional<std::string> entry;
  std::vector<std::string> command;
  std::vector<PluginTileDef> tiles;
  std::optional<nlohmann::json> settings_schema;
  Diagnostics diagnostics;
  std::optional<std::string> icon_data_url;
};

struct ManifestReadError {
  enum class Kind { io, json, invalid };
  Kind kind;
  std::filesystem::path path;
  std::string error;  // the system error, the JSON reader's text, or the validation message

  std::string text() const;
};

std::expected<PluginManifest, ManifestReadError> parse_manifest(std::string_view text,
                                                                const std::filesystem::path& manifest_path);

// Why an `entry` cannot be run: it must be a relative path without "..", inside the plugin
// folder, not starting with "-". Empty when it is acceptable.
std::optional<std::string> check_entry_path(std::string_view entry);

// The plugin id rule: non-empty, and only "-", ASCII digits and ASCII lower-case letters.
bool is_valid_plugin_id(std::string_view id);

// The manifest's JSON Schema, made from the record's declaration, which also gives
// parse_manifest its member names; root `title` and `description` kept. Made on each call.
nlohmann::json plugin_manifest_schema();

}  // namespace plivor::plugins

namespace plivor::json {

template <>
struct EnumNames<plugins::PluginRuntime> {
  static constexpr std::array<std::pair<plugins::PluginRuntime, std::string_view>, 2> values{
      {{plugins::PluginRuntime::python, "python"}, {plugins::PluginRuntime::exec, "exec"}}};
  static constexpr std::string_view description = "How a plugin process is launched.";
  static constexpr std::array<std::string_view, 2> texts{
      {"Python with uv-managed PEP 723 inline dependencies.", "The manifest's `command` array, verbatim."}};
};

// The manifest's ten members with their texts and defaults. parse_manifest reads leniently on
// its own, by these names; the schema comes from here.
template <>
struct RecordOf<plugins::PluginManifest> {
  static const Record<plugins::PluginManifest>& record();
};

}  // namespace plivor::json
