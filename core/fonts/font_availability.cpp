#include "core/fonts/font_availability.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>

#include "core/fonts/family_names.hpp"
#include "core/fonts/font_slots.hpp"
#include "core/text/css.hpp"

namespace plivor::fonts {

namespace {

// Beside the slots' generic keywords: one more the engine resolves, and the CSS-wide keywords,
// which are no family either.
constexpr std::string_view other_keywords[] = {"emoji", "inherit", "initial", "unset", "revert", "revert-layer", "default"};

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

struct PatternFree {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

bool installed(const Pattern& pattern) {
  FcObjectSet* families = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* found = FcFontList(nullptr, pattern.get(), families);
  const bool any = found && found->nfont > 0;
  if (found) FcFontSetDestroy(found);
  FcObjectSetDestroy(families);
  return any;
}

// A rule of the configuration that puts another family in the name's place with a strong or
// "same" binding makes the name an alias, which the engine accepts; weak defaults do not.
bool bound_to_another_family(const Pattern& pattern, std::string_view name) {
  if (!FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) return true;  // unknown: keep it
  FcValue value;
  FcValueBinding binding;
  for (int i = 0; FcPatternGetWithBinding(pattern.get(), FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
    if (value.type != FcTypeString || (binding != FcValueBindingStrong && binding != FcValueBindingSame)) continue;
    const std::string_view family(reinterpret_cast<const char*>(value.u.s));
    if (!ascii_equal_ignoring_case(family, name)) return true;
  }
  return false;
}

bool drawable(const std::string& name) {
  Pattern pattern(FcPatternCreate());
  if (!pattern || !FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str())))
    return true;
  return installed(pattern) || bound_to_another_family(pattern, name);
}

}  // namespace

std::vector<std::string> css_font_family_names(std::string_view value) {
  std::vector<std::string> names;
  std::string current;
  char quote = 0;
  // Escapes stay as written until the entry ends; the CSS reader resolves them there.
  const auto finish = [&] {
    const std::string name = text::css_unescape(trim_white_space(current));
    const std::string_view trimmed = trim_white_space(name);
    if (!trimmed.empty()) names.emplace_back(trimmed);
    current.clear();
  };
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      current += c;
      current += value[++i];
    } else if (quote) {
      if (c == quote) quote = 0;
      else current += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ',') {
      finish();
    } else {
      current += c;
    }
  }
  finish();
  return names;
}

bool is_css_generic_family(std::string_view name) {
  const std::string_view trimmed = trim_white_space(name);
  return generic_keyword_stack(trimmed) ||
         std::any_of(std::begin(other_keywords), std::end(other_keywords),
                     [&](std::string_view g) { return ascii_equal_ignoring_case(g, trimmed); });
}

std::vector<std::string> unavailable_font_families(std::span<const std::string> names) {
  std::vector<std::string> out;
  for (const std::string& name : names)
    if (!name.empty() && !is_css_generic_family(name) && !drawable(name)) out.push_back(name);
  return out;
}

void load_font_configuration() { (void)FcInit(); }

}  // namespace plivor::fonts
