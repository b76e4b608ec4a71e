// One element of a manifest's `tiles` array, read leniently into a `PluginTileDef`.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/config/appearance.hpp"
#include "core/json/record.hpp"

namespace plivor::plugins {

// A tile's chrome override is the configuration's own enumeration, so a document that holds
// both defines it once.
using config::TileChrome;
enum class TileScale { s, m, l };

struct PluginTileDef {
  std::string id;
  std::string name;
  bool has_flyout = false;
  std::optional<TileChrome> tile;
  std::optional<TileScale> tile_scale;
  std::optional<std::string> icon_svg;
  bool use_plugin_icon = false;
  std::optional<std::string> accent;
  std::optional<std::string> accent2;
  std::optional<std::string> accent_fg;

  // The listing form: `id`, `name`, `hasFlyout` and `usePluginIcon` always, the rest only when
  // present (never null).
  nlohmann::json serialize() const;
};

using Diagnostics = std::vector<std::string>;

// Reads tiles[index]; a dropped element appends its one line and gives nothing.
std::optional<PluginTileDef> parse_tile_def(std::size_t index, const nlohmann::json& value, Diagnostics& diagnostics);

// `value` is null when the key is absent; JSON null counts as absent too.
std::optional<bool> read_lenient_bool(const nlohmann::json* value, std::string_view path, Diagnostics& diagnostics);
std::optional<std::string> read_lenient_string(const nlohmann::json* value, std::string_view path,
                                               std::string_view expected, Diagnostics& diagnostics);
std::string join_unknown_keys(const std::map<std::string, nlohmann::json>& extra);

nlohmann::json tiles_to_json(const std::vector<PluginTileDef>& tiles);

}  // namespace plivor::plugins

namespace plivor::json {

template <>
struct EnumNames<plugins::TileScale> {
  static constexpr std::array<std::pair<plugins::TileScale, std::string_view>, 3> values{
      {{plugins::TileScale::s, "s"}, {plugins::TileScale::m, "m"}, {plugins::TileScale::l, "l"}}};
  static constexpr std::string_view description =
      "Base text size of a two-line bar tile (`pv-tile-stack`), as a step rather\n"
      "than a pixel value: the shell scales it against the height the bar\n"
      "actually grants a tile, so the text follows the bar's size.";
};

template <>
struct RecordOf<plugins::PluginTileDef> {
  static const Record<plugins::PluginTileDef>& record();
};

}  // namespace plivor::json
