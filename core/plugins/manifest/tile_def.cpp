/*
 * Turns one element of a manifest's tiles array into a PluginTileDef and writes such tiles back as
 * JSON. Parsing is strict about the object itself and its id and name, where a problem drops the
 * tile, and lenient about the other members, where a problem clears that member and adds a line to
 * the caller's diagnostics. The record at the end declares the JSON names and descriptions for the
 * same struct. The keys are therefore spelled out both there and in parse_tile_def, and a new
 * member needs both.
 */
#include "core/plugins/manifest/tile_def.hpp"

#include <algorithm>
#include <array>

#include "core/plugins/manifest/strict_json.hpp"
#include "core/themes/token_validation.hpp"

namespace plivor::plugins {

namespace {

using detail::describe_json_value;
using detail::quote_escaped;

// Both limits are inclusive byte counts. The diagnostics below repeat the numbers as text, so
// change them together.
constexpr std::size_t max_icon_svg_bytes = 8192;
constexpr std::size_t max_accent_bytes = 128;

// Accepts an enum name as a string or as an object with that name as its single key and null as
// the value, such as {"l":null}. Absent and null give no value silently; anything else that fails
// to match gives no value and one line.
template <class E>
std::optional<E> read_enum(const nlohmann::json* value, std::string_view path, std::string_view expected,
                           Diagnostics& diagnostics) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  std::optional<E> out;
  if (value->is_string()) {
    // The size test comes before begin() is read, because an empty object has no first member.
    out = json::enum_from_name<E>(value->get_ref<const std::string&>());
  } else if (value->is_object() && value->size() == 1 && value->begin().value().is_null()) {
    out = json::enum_from_name<E>(value->begin().key());
  }
  if (!out) diagnostics.push_back(std::string(path) + " was ignored; use " + std::string(expected));
  return out;
}

// Merges a missing key and an explicit null into nullptr, so the readers treat both as not given.
// The pointer refers into obj and is valid only as long as obj is alive and unchanged.
const nlohmann::json* member(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

}  // namespace

// An empty result can mean not given or wrong type; the difference shows only in diagnostics, and
// the caller picks the default.
std::optional<bool> read_lenient_bool(const nlohmann::json* value, std::string_view path, Diagnostics& diagnostics) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>();
  diagnostics.push_back(std::string(path) + " was ignored; use true or false");
  return std::nullopt;
}

std::optional<std::string> read_lenient_string(const nlohmann::json* value, std::string_view path,
                                               std::string_view expected, Diagnostics& diagnostics) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  diagnostics.push_back(std::string(path) + " was ignored; use " + std::string(expected));
  return std::nullopt;
}

// The map is sorted by byte value, so the list does not depend on the order in the file: Beta, ID,
// alpha, zeta.
std::string join_unknown_keys(const std::map<std::string, nlohmann::json>& extra) {
  std::string out;
  for (const auto& [key, value] : extra) {
    if (!out.empty()) out += ", ";
    out += key;
  }
  return out;
}

// Returns no value when the element is dropped, after adding exactly one line. index is the
// element's position in the source array, and dropped elements count, so messages point at what
// the user wrote.
std::optional<PluginTileDef> parse_tile_def(std::size_t index, const nlohmann::json& value, Diagnostics& diagnostics) {
  auto drop = [&](const std::string& reason) {
    diagnostics.push_back("tiles[" + std::to_string(index) + "] was ignored (" + reason +
                          "); use an object with string id and name");
    return std::nullopt;
  };
  if (!value.is_object()) return drop("invalid type: " + describe_json_value(value) + ", expected struct RawPluginTileDef");

  // A key read further down must also be listed here, or it would be used and reported as unknown
  // at the same time. The message about supported fields repeats the names too.
  static constexpr std::array<std::string_view, 8> optional_keys = {
      "hasFlyout", "tile", "tileScale", "iconSvg", "usePluginIcon", "accent", "accent2", "accentFg"};
  std::optional<std::string> id, name;
  std::map<std::string, nlohmann::json> extra;
  // nlohmann objects iterate in ascending key order, the order the raw reader visits members.
  for (const auto& [key, v] : value.items()) {
    if (key == "id" || key == "name") {
      // null is not a string, so an id of null drops the tile here, unlike a null in an optional
      // member.
      if (!v.is_string()) return drop("invalid type: " + describe_json_value(v) + ", expected a string");
      (key == "id" ? id : name) = v.get<std::string>();
    } else if (std::find(optional_keys.begin(), optional_keys.end(), key) == optional_keys.end()) {
      extra.emplace(key, v);
    }
  }
  // Checked after the loop, so a wrongly typed name is reported before a missing id.
  if (!id) return drop("missing field `id`");
  if (!name) return drop("missing field `name`");

  PluginTileDef tile;
  tile.id = *id;
  tile.name = *name;
  // The id is quoted and escaped because it is free text from the manifest and may hold quotes or
  // control characters.
  const std::string label = "tiles[" + std::to_string(index) + "] (" + quote_escaped(tile.id) + ")";
  auto path = [&](std::string_view key) { return label + "." + std::string(key); };

  // Reported after id and name have passed, so a dropped tile doesn't also list its unknown
  // fields, and before the optional members are read, which fixes the order of lines.
  if (!extra.empty())
    diagnostics.push_back(label + " unknown fields " + join_unknown_keys(extra) +
                          " were ignored; supported tile fields are id, name, hasFlyout, tile, tileScale, iconSvg, "
                          "usePluginIcon, accent, accent2, and accentFg");
  // Absent, null and wrongly typed all end as false; the wrong type also leaves a line.
  tile.has_flyout = read_lenient_bool(member(value, "hasFlyout"), path("hasFlyout"), diagnostics).value_or(false);
  tile.tile = read_enum<TileChrome>(member(value, "tile"), path("tile"), "\"card\" or \"flat\"", diagnostics);
  tile.tile_scale =
      read_enum<TileScale>(member(value, "tileScale"), path("tileScale"), "\"s\", \"m\", or \"l\"", diagnostics);
  tile.icon_svg = read_lenient_string(member(value, "iconSvg"), path("iconSvg"), "a string containing one SVG root",
                                      diagnostics);
  tile.use_plugin_icon =
      read_lenient_bool(member(value, "usePluginIcon"), path("usePluginIcon"), diagnostics).value_or(false);
  tile.accent = read_lenient_string(member(value, "accent"), path("accent"), "a CSS color string", diagnostics);
  tile.accent2 = read_lenient_string(member(value, "accent2"), path("accent2"), "a CSS color string", diagnostics);
  tile.accent_fg = read_lenient_string(member(value, "accentFg"), path("accentFg"), "a CSS color string", diagnostics);

  // The limit applies to the decoded string, not to its escaped form in the file. An icon that is
  // too long is removed and the tile stays.
  if (tile.icon_svg && tile.icon_svg->size() > max_icon_svg_bytes) {
    tile.icon_svg.reset();
    diagnostics.push_back(label + ".iconSvg was ignored; use at most 8192 UTF-8 bytes");
  }
  // Pointers to the members let one loop check the three colors and clear them in place.
  const std::pair<std::optional<std::string>*, std::string_view> accents[] = {
      {&tile.accent, "accent"}, {&tile.accent2, "accent2"}, {&tile.accent_fg, "accentFg"}};
  for (auto [slot, key] : accents) {
    // An unset color is skipped first, then the length is tested, so the color check never runs on
    // an overlong string.
    if (*slot && (slot->value().size() > max_accent_bytes || !themes::check_css_url_values(slot->value()))) {
      slot->reset();
      diagnostics.push_back(label + "." + std::string(key) +
                            " was ignored; use a simple CSS color of at most 128 characters");
    }
  }
  return tile;
}

// The conversion to plain nlohmann::json sorts the keys, so the declared order of the record is
// not kept in this form.
nlohmann::json PluginTileDef::serialize() const { return nlohmann::json(json::to_ordered(*this)); }

nlohmann::json tiles_to_json(const std::vector<PluginTileDef>& tiles) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  nlohmann::json out = nlohmann::json::array();
  for (const auto& t : tiles) out.push_back(t.serialize());
  return out;
}

}  // namespace plivor::plugins

namespace plivor::json {

const Record<plugins::PluginTileDef>& RecordOf<plugins::PluginTileDef>::record() {
  using plugins::PluginTileDef;
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid; initialization of a local static is thread-safe.
  static const Record<PluginTileDef> r =
      Record<PluginTileDef>("PluginTileDef")
          .required("id", &PluginTileDef::id)
          .required("name", &PluginTileDef::name)
          .optional("hasFlyout", &PluginTileDef::has_flyout)
          .optional("tile", &PluginTileDef::tile,
                    {.description = "Optional tile chrome override; the global appearance setting applies\n"
                                    "when omitted."})
          .optional("tileScale", &PluginTileDef::tile_scale,
                    {.description = "Optional base text size for a two-line tile; `m` when omitted."})
          .optional("iconSvg", &PluginTileDef::icon_svg,
                    {.description = "Optional custom branding icon. The shell accepts exactly one SVG root\n"
                                    "and runs it through the plugin-markup sanitizer before rendering it."})
          .optional("usePluginIcon", &PluginTileDef::use_plugin_icon,
                    {.description = "Prepend the plugin-folder icon to this cover. Defaults to false;\n"
                                    "a usable `iconSvg` takes precedence. Settings use the icon independently."})
          .optional("accent", &PluginTileDef::accent,
                    {.description = "Branding accent color for this tile (any simple CSS color value);\n"
                                    "overrides `--pv-accent` inside the plugin's tile, flyout and popup \u2014\n"
                                    "only while `appearance.pluginAccent` is `plugin`. The default `theme`\n"
                                    "keeps every plugin on the active theme's accent."})
          .optional("accent2", &PluginTileDef::accent2,
                    {.description = "Secondary branding color (`--pv-accent-2`); falls back to `accent`."})
          .optional("accentFg", &PluginTileDef::accent_fg,
                    {.description = "Text color on accent surfaces (`--pv-on-accent`)."})
          .describe("One tile a plugin contributes to the bar.")
          .ignore_unknown();
  return r;
}

}  // namespace plivor::json
