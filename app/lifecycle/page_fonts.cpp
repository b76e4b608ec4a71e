#include "app/lifecycle/page_fonts.hpp"

#include <algorithm>
#include <system_error>

#include "core/fonts/font_availability.hpp"
#include "core/fonts/font_slots.hpp"
#include "core/themes/theme_document.hpp"

namespace plivor::app::lifecycle {

namespace {

std::vector<std::string> theme_font_names() {
  std::vector<std::string> names;
  for (const auto& theme : themes::bundled_themes())
    for (const std::string_view token : fonts::font_family_tokens) {
      const auto it = theme.document.tokens.find(std::string(token));
      if (it == theme.document.tokens.end()) continue;
      for (auto& name : fonts::css_font_family_names(it->second))
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
  return names;
}

}  // namespace

std::shared_future<std::vector<std::string>> judge_theme_fonts() {
  // Loaded here, before the toolkit's start, which loads it too: the judging thread and the
  // toolkit loading it at once crashed a start now and then under load.
  fonts::load_font_configuration();
  try {
    return std::async(std::launch::async, [] { return fonts::unavailable_font_families(theme_font_names()); }).share();
  } catch (const std::system_error&) {
    return {};  // no thread: the pages keep every name
  }
}

}  // namespace plivor::app::lifecycle
