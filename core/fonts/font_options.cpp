/*
 * Builds the list of fonts a search returns, in a fixed order: generic CSS families, then
 * installed families, then catalog families. One filter and one limit apply across all three, so
 * earlier groups use up the room of later ones. Installed families and the catalog are fetched
 * through the input callbacks only when their group is reached, which lets a small limit or a
 * source choice avoid a font scan. The end of the file declares how an option maps to JSON.
 */
#include "core/fonts/font_options.hpp"

#include <algorithm>
#include <numeric>
#include <set>
#include <system_error>

#include "core/fonts/family_names.hpp"
#include "core/fonts/font_slots.hpp"

namespace plivor::fonts {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t default_limit = 50;
constexpr std::uint64_t max_limit = 100;

struct GenericEntry {
  std::string_view family;
  FontCategory category;
  bool monospaced;
};

constexpr GenericEntry generic_entries[] = {
    {"system-ui", FontCategory::sans_serif, false}, {"sans-serif", FontCategory::sans_serif, false},
    {"serif", FontCategory::serif, false},          {"ui-monospace", FontCategory::monospace, true},
    {"monospace", FontCategory::monospace, true},
};

// Guesses a category from the lower-cased name, since a scanned family carries only a fixed-pitch
// flag. "noto serif" gives serif, "ms sans serif" gives sans-serif because of "sans", and
// "georgia" also gives sans-serif because its name holds neither word. The flag wins over the
// name.
FontCategory installed_category(const std::string& key, bool monospaced) {
  if (monospaced) return FontCategory::monospace;
  if (key.find("serif") != std::string::npos && key.find("sans") == std::string::npos) return FontCategory::serif;
  return FontCategory::sans_serif;
}

// The error_code overload keeps a missing or unreadable folder from throwing; it simply counts as
// not cached.
bool manifest_present(const fs::path& cache_root, const std::string& id) {
  std::error_code ec;
  return fs::is_regular_file(cache_root / id / "manifest.json", ec);
}

// What a search keeps: the lower-cased query found in the family key or the id, and the
// monospace wish when one was given.
struct Filter {
  std::string query;  // lower-cased, empty: none
  std::optional<bool> monospaced;

  // The monospace wish must match exactly, so false excludes fixed-pitch families rather than
  // meaning "do not care". System ids begin with "system:", so the query "sys" matches each system
  // entry whatever its family.
  bool accepts(const std::string& family_key, const std::string& id, bool mono) const {
    if (monospaced && *monospaced != mono) return false;
    return query.empty() || family_key.find(query) != std::string::npos || id.find(query) != std::string::npos;
  }
};

}  // namespace

std::string_view font_source_name(FontSource source) noexcept {
  return source == FontSource::google ? "google" : "system";
}

FontOption system_font_option(std::string_view family, FontCategory category, bool monospaced) {
  return FontOption{"system:" + std::string(family), std::string(family), css_family_stack(family, category, monospaced),
                    FontSource::system, category, monospaced, true};
}

fs::path google_font_cache_dir(const fs::path& data_dir) { return data_dir / "cache" / "fonts" / "google"; }

std::vector<FontOption> build_font_options(const fs::path& data_dir, const FontSearch& search,
                                           const FontSearchInputs& inputs) {
  // The query is trimmed before lower-casing, so one made of blanks becomes empty and filters
  // nothing.
  Filter filter{search.query ? lower_case_full(trim_white_space(*search.query)) : std::string(), search.monospaced};
  const std::uint64_t n = std::min(search.limit.value_or(default_limit), max_limit);
  std::vector<FontOption> out;
  // Zero has to leave here: the checks below compare the size with n after adding, and a first
  // option would already have passed a limit of 0.
  if (n == 0) return out;

  if (!search.source || *search.source == FontSource::system) {
    std::set<std::string> seen;
    for (const GenericEntry& g : generic_entries) {
      const std::string family(g.family);
      // Recorded before the filter runs, so an installed family called "Monospace" is dropped as a
      // duplicate even when the generic entry itself was filtered out.
      seen.insert(family);
      const FontOption option = system_font_option(family, g.category, g.monospaced);
      if (filter.accepts(family, option.id, option.monospaced)) out.push_back(option);
      // Returning here skips inputs.inventory(), and with it a possible first scan: a limit of 3
      // without a filter is met by the first three generic entries.
      if (out.size() == n) return out;
    }
    for (const SystemFontFamily& entry : inputs.inventory()) {
      std::string key = lower_case_full(entry.family);
      if (!seen.insert(key).second) continue;
      const std::string id = "system:" + entry.family;
      if (!filter.accepts(key, id, entry.monospaced)) continue;
      out.push_back(system_font_option(entry.family, installed_category(key, entry.monospaced), entry.monospaced));
      if (out.size() == n) return out;
    }
  }

  // Reached with fewer than n options. With a limit of 50 and 45 system matches, at most 5 catalog
  // families follow.
  if (!search.source || *search.source == FontSource::google) {
    const std::vector<GoogleFont>& families = inputs.catalog().families;
    // Positions are sorted instead of fonts, because the catalog is shared and const, and moving
    // indices avoids copying its strings.
    std::vector<std::size_t> order(families.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<std::string> keys;
    if (filter.query.empty()) {
      // Without a query the most popular come first, and the stable sort keeps catalog order among
      // equal ranks. With a query the order is by lower-cased name.
      std::stable_sort(order.begin(), order.end(),
                       [&](std::size_t a, std::size_t b) { return families[a].popularity < families[b].popularity; });
    } else {
      // Keys computed once per search; the order is the same as lower-casing per comparison.
      keys.reserve(families.size());
      for (const GoogleFont& f : families) keys.push_back(lower_case_full(f.family));
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    }
    const fs::path cache_root = google_font_cache_dir(data_dir);
    for (const std::size_t i : order) {
      const GoogleFont& f = families[i];
      // keys is filled only when there is a query, so keys[i] may be read only on this branch. The
      // next line can pass an empty key because an empty query accepts any name.
      if (!filter.query.empty() && !filter.accepts(keys[i], f.id, f.monospaced)) continue;
      if (filter.query.empty() && !filter.accepts({}, f.id, f.monospaced)) continue;
      // The manifest lookup touches the disk, so it comes after the filter and runs at most n
      // times per search.
      out.push_back(FontOption{f.id, f.family, css_family_stack(f.family, f.category, f.monospaced), FontSource::google,
                               f.category, f.monospaced, manifest_present(cache_root, f.id)});
      if (out.size() == n) break;
    }
  }
  return out;
}

nlohmann::ordered_json to_json(const FontOption& option) { return json::to_ordered(option); }

}  // namespace plivor::fonts

namespace plivor::json {

// The JSON key and the member may differ in spelling, as "cssStack" and css_stack do. The record
// is built once, on first use.
const Record<fonts::FontOption>& RecordOf<fonts::FontOption>::record() {
  using F = fonts::FontOption;
  static const Record<F> r =
      Record<F>("FontOption")
          .required("id", &F::id,
                    {.description = "Stable Google catalog id, or `system:<family>` for a system entry.\n"
                                    "System ids identify search results; their theme source token is still\n"
                                    "the literal `system`."})
          .required("family", &F::family,
                    {.description = "Human-readable canonical family name; use `cssStack` for a theme token."})
          .required("cssStack", &F::css_stack,
                    {.description = "Ready-to-write, safely quoted CSS family list with a portable generic\n"
                                    "fallback."})
          .required("source", &F::source, {.description = "Where plivor resolves this family."})
          .required("category", &F::category,
                    {.description = "Broad category used to choose a portable CSS generic fallback."})
          .required("monospaced", &F::monospaced,
                    {.description = "Whether the family is suitable for the theme's mono slot."})
          .required("cached", &F::cached,
                    {.description = "Google cache marker exists locally; system entries are always true."})
          .describe("One entry returned to the settings picker.")
          .ignore_unknown();
  return r;
}

}  // namespace plivor::json
