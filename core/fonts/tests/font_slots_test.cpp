/*
 * Checks how a family name becomes a CSS font-family value, and how style tokens are brought in
 * line with the Google font that a neighbouring source token names. The first table covers
 * quoting, escaping and the choice of generic fallbacks. The second runs each token map through
 * the rewrite twice, since a map that is already rewritten must not change again.
 */
#include "core/fonts/font_slots.hpp"

#include <gtest/gtest.h>

#include "core/logging/capture.hpp"

namespace plivor::fonts {
namespace {

TEST(CssFamilyStack, QuotesNamesAndPicksFallbacks) {
  struct Case {
    std::string_view family;
    FontCategory category;
    bool mono;
    std::string_view expected;
  };
  // Generic names match in any case and beat both the category and the mono flag: Serif with mono
  // set gives plain serif. A leading space prevents that match, so the name is quoted like an
  // ordinary family. For other names, either mono or the monospace category selects the monospace
  // fallbacks. Quotes and backslashes are escaped, and control characters, the one-byte tab as
  // well as the two-byte U+0085, become U+FFFD.
  const Case cases[] = {
      {"Roboto", FontCategory::sans_serif, false, "'Roboto', system-ui, sans-serif"},
      {"Lora", FontCategory::serif, false, "'Lora', serif"},
      {"Abril Fatface", FontCategory::display, false, "'Abril Fatface', system-ui, sans-serif"},
      {"Caveat", FontCategory::handwriting, false, "'Caveat', cursive"},
      {"Roboto Mono", FontCategory::monospace, true, "'Roboto Mono', ui-monospace, monospace"},
      {"Roboto Mono", FontCategory::monospace, false, "'Roboto Mono', ui-monospace, monospace"},
      {"Roboto", FontCategory::sans_serif, true, "'Roboto', ui-monospace, monospace"},
      {"Serif", FontCategory::display, true, "serif"},
      {"UI-Rounded", FontCategory::serif, false, "system-ui, sans-serif"},
      {"SYSTEM-UI", FontCategory::serif, false, "system-ui, sans-serif"},
      {"ui-serif", FontCategory::display, false, "ui-serif, serif"},
      {" serif", FontCategory::serif, false, "' serif', serif"},
      {"Rock 'n' Roll", FontCategory::display, false, "'Rock \\'n\\' Roll', system-ui, sans-serif"},
      {"Back\\slash", FontCategory::serif, false, "'Back\\\\slash', serif"},
      {"Tab\tName", FontCategory::serif, false, "'Tab\xEF\xBF\xBDName', serif"},
      {"C1\xC2\x85", FontCategory::serif, false, "'C1\xEF\xBF\xBD', serif"},
      {"Caf\xC3\xA9", FontCategory::serif, false, "'Caf\xC3\xA9', serif"},
      {"", FontCategory::serif, false, "'', serif"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(css_family_stack(c.family, c.category, c.mono), c.expected) << c.family;
  }
}

TEST(CanonicalizeFontTokens, RewritesOnlyKnownGoogleSources) {
  struct Case {
    TokenMap before;
    TokenMap after;
  };
  // The text after google: must equal a catalog id exactly, so a capital, a space, an empty id or
  // an unknown one leaves the map as it was. On a match the family token is replaced, or added
  // when absent. The slot decides the fallbacks too: Lora ends in serif under --pv-font-sans, but
  // in ui-monospace, monospace under --pv-font-mono.
  const Case cases[] = {
      {{{"--pv-accent", "red"}}, {{"--pv-accent", "red"}}},
      {{{"--pv-font-sans-source", "google:roboto"}},
       {{"--pv-font-sans", "'Roboto', system-ui, sans-serif"}, {"--pv-font-sans-source", "google:roboto"}}},
      {{{"--pv-font-sans", "Roboto, sans-serif"}, {"--pv-font-sans-source", "google:lora"}},
       {{"--pv-font-sans", "'Lora', serif"}, {"--pv-font-sans-source", "google:lora"}}},
      {{{"--pv-font-sans-source", "google:roboto-mono"}},
       {{"--pv-font-sans", "'Roboto Mono', ui-monospace, monospace"}, {"--pv-font-sans-source", "google:roboto-mono"}}},
      {{{"--pv-font-mono-source", "google:lora"}},
       {{"--pv-font-mono", "'Lora', ui-monospace, monospace"}, {"--pv-font-mono-source", "google:lora"}}},
      {{{"--pv-font-mono", "x"}, {"--pv-font-mono-source", "google:Lora"}},
       {{"--pv-font-mono", "x"}, {"--pv-font-mono-source", "google:Lora"}}},
      {{{"--pv-font-mono", "x"}, {"--pv-font-mono-source", "Google:lora"}},
       {{"--pv-font-mono", "x"}, {"--pv-font-mono-source", "Google:lora"}}},
      {{{"--pv-font-mono", "x"}, {"--pv-font-mono-source", "google: lora"}},
       {{"--pv-font-mono", "x"}, {"--pv-font-mono-source", "google: lora"}}},
      {{{"--pv-font-mono", "x"}, {"--pv-font-mono-source", "google:"}},
       {{"--pv-font-mono", "x"}, {"--pv-font-mono-source", "google:"}}},
      {{{"--pv-font-sans", "x"}, {"--pv-font-sans-source", "system"}},
       {{"--pv-font-sans", "x"}, {"--pv-font-sans-source", "system"}}},
      {{{"--pv-font-sans", "x"}, {"--pv-font-sans-source", "system:Arial"}},
       {{"--pv-font-sans", "x"}, {"--pv-font-sans-source", "system:Arial"}}},
      {{{"--pv-font-sans", "x"}, {"--pv-font-sans-source", "google:no-such-family"}},
       {{"--pv-font-sans", "x"}, {"--pv-font-sans-source", "google:no-such-family"}}},
  };
  // Covers the whole loop, so the check at the end shows that unknown or malformed sources are
  // passed over without logging.
  logging::ScopedCapture capture;
  for (const Case& c : cases) {
    TokenMap tokens = c.before;
    canonicalize_font_tokens(tokens);
    EXPECT_EQ(tokens, c.after);
    // The second pass gets the first one's output, where the family token is already present.
    canonicalize_font_tokens(tokens);
    EXPECT_EQ(tokens, c.after) << "second pass changed the map";
  }
  EXPECT_TRUE(capture.events().empty());
}

}  // namespace
}  // namespace plivor::fonts
