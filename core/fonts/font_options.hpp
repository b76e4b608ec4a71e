// The font search: five generic CSS families, the installed families and the Google Fonts
// catalog in one list of options, each with its ready CSS stack. Keeps no state; the first
// search that includes installed fonts scans them (see system_font_inventory), so run it on the
// blocking pool. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/fonts/google_fonts_catalog.hpp"
#include "core/fonts/system_font_inventory.hpp"

namespace plivor::fonts {

enum class FontSource { system, google };

// "system" or "google".
std::string_view font_source_name(FontSource source) noexcept;

struct FontOption {
  std::string id;  // "system:<family>" or the catalog id
  std::string family;
  std::string css_stack;
  FontSource source = FontSource::system;
  FontCategory category = FontCategory::sans_serif;
  bool monospaced = false;
  bool cached = true;

  bool operator==(const FontOption&) const = default;
};

struct FontSearch {
  std::optional<std::string> query = std::nullopt;
  std::optional<FontSource> source = std::nullopt;
  std::optional<bool> monospaced = std::nullopt;
  std::optional<std::uint64_t> limit = std::nullopt;  // absent: 50; above 100: 100
};

// What a search reads; the default is this process's inventory and catalog.
struct FontSearchInputs {
  std::function<const SystemFontInventory&()> inventory = system_font_inventory;
  std::function<const GoogleFontsCatalog&()> catalog = google_fonts_catalog;
};

std::vector<FontOption> build_font_options(const std::filesystem::path& data_dir, const FontSearch& search,
                                           const FontSearchInputs& inputs = {});

FontOption system_font_option(std::string_view family, FontCategory category, bool monospaced);

// `cache/fonts/google` in the data folder.
std::filesystem::path google_font_cache_dir(const std::filesystem::path& data_dir);

// {"id", "family", "cssStack", "source", "category", "monospaced", "cached"}.
nlohmann::ordered_json to_json(const FontOption& option);

}  // namespace plivor::fonts

namespace plivor::json {

template <>
struct EnumNames<fonts::FontSource> {
  static constexpr std::array<std::pair<fonts::FontSource, std::string_view>, 2> values{
      {{fonts::FontSource::system, "system"}, {fonts::FontSource::google, "google"}}};
  static constexpr std::string_view description =
      "Where a font family comes from, as the font picker shows it and the font list command accepts it.";
};

template <>
struct RecordOf<fonts::FontOption> {
  static const Record<fonts::FontOption>& record();
};

}  // namespace plivor::json
