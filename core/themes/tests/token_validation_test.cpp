/*
 * Fixes the verdict and the exact reason for a long table of token names and values. The checks
 * run in a set order, namely the name, the plain value, the namespace and then the token's own
 * type, and a pair that breaks several rules must report the first. The last test holds the two
 * value-only checks to the same rule. The reason strings are compared whole, so rewording one in
 * the validator means changing it here.
 */
#include "core/themes/token_validation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plivor::themes {
namespace {

// At least one character must follow the two dashes: `--` fails, but `---` passes because a dash
// is itself allowed. Letters outside ASCII are refused.
const std::string name_reason = "not a CSS custom-property name (expected `--` followed by [A-Za-z0-9_-])";
// This check comes before the namespace: `--pv-z-bar` with `red;` gets this reason, and with `50`
// it gets the internal one. A semicolon counts even inside a quoted data URL, so a base64 image is
// refused. The control characters include the two-byte C2 85. The address rule also covers
// `src()`, `image()` and `image-set()`, quoted or bare.
const std::string value_reason =
    "not a simple CSS value (no control characters, `;`, `{`, `}`, or url() other than data:/https:)";
const std::string internal_reason = "is internal runtime state/geometry and cannot be themed";
// The namespace is the exact lower-case prefix `--pv-`. `--pv`, `--pvx-size` and `--PV-accent`
// fall outside it and may take any simple value, while `--pv-acent` falls inside and must be a
// known name.
const std::string unknown_reason =
    "is not a known public --pv-* token; use a non-pv extension namespace for plugin tokens";
// Given for a token that is known but not open to themes, such as `--pv-alert-color`, and so kept
// apart from the unknown-name reason.
const std::string local_reason = "is component-local and cannot be set by a theme; set it on the component's style";
// Judged by the alpha a value ends up with: `#ffff` and `#123456FF` pass because their alpha
// digits are full, and `#fff8` does not. A color that cannot be read to its end, such as `rgb(1 2
// 3`, is refused as well. `var(--pv-accent)` fails because that token may itself be set to
// `transparent`, and `var(--nope)` because nothing is known about it.
const std::string opaque_reason =
    "must be opaque, including all var() dependencies; use --pv-bar-opacity for bar, tile, and inner alpha or "
    "--pv-flyout-opacity for flyout alpha";
// `System` fails because case matters, and an empty source never gets this far, since the value
// check refuses it first. A well-formed `google:` source with an unknown id gets its own message,
// which quotes the id with its quotes and backslashes escaped.
const std::string source_reason = "must be `system` or `google:<catalog-id>`";
const std::string ok;  // empty: accepted

// One name and value pair, with the whole reason expected; an empty reason means that the pair is
// accepted.
struct Case {
  std::string name;
  std::string value;
  std::string reason;
};

TEST(ValidateThemeToken, ReasonsInOrder) {
  // Range limits are inclusive: `0%`, `100%`, `0.75` and `1.5` pass. `1e2%` is 100 and passes,
  // while `nan%` reads as a number and fails on the range. CSS escapes are resolved before
  // judging: `\75` is `u`, so `\75rl(` is `url(`, and `#1234567\38` is `#12345678`, whose alpha of
  // 78 is not full. The space after `\72` ends the escape and is not part of the name. The literal
  // `"a\xC2\x85" "b"` is split because `b` would otherwise be read as another hex digit.
  const std::vector<Case> cases{
      // names and namespaces
      {"--pv-accent", "#f1bf10", ok},
      {"--pv-acent", "#f1bf10", unknown_reason},
      {"--my-plugin-glow", "0 0 4px red", ok},
      {"--pv", "red", ok},
      {"--pvx-size", "4px", ok},
      {"--PV-accent", "red", ok},
      {"--pv-", "red", unknown_reason},
      {"--", "red", name_reason},
      {"---", "red", ok},
      {"--A_9", "red", ok},
      {"--pv-accent!", "red", name_reason},
      {"--pv-\xC3\xA9", "red", name_reason},
      {"-pv-accent", "red", name_reason},
      {"--pv-Accordion-gap", "4px", unknown_reason},
      // simple values come before the namespace
      {"--pv-accent", "", value_reason},
      {"--x", "", value_reason},
      {"--pv-z-bar", "red;", value_reason},
      {"--x", "a\tb", value_reason},
      {"--x", "a\nb", value_reason},
      {"--x", "a\xC2\x85" "b", value_reason},
      {"--x", "{}", value_reason},
      {"--x", "url(http://x)", value_reason},
      {"--x", "url(//x)", value_reason},
      {"--x", "myurl(ftp:x)", value_reason},
      {"--x", "url( \"https://x/a.png\")", ok},
      {"--x", "URL('DATA:image/png,x')", ok},
      {"--x", "url(data:x)", ok},
      {"--x", "url(\"data:image/png;base64,AAAA\")", value_reason},
      // census classes
      {"--pv-z-bar", "50", internal_reason},
      {"--pv-alert-color", "red", local_reason},
      {"--pv-accordion-gap", "4px", ok},
      {"--pv-leading-icon", "0.8rem", ok},
      {"--pv-grid-cols", "three", ok},
      // enum
      {"--pv-color-scheme", "dark", ok},
      {"--pv-color-scheme", "light", ok},
      {"--pv-color-scheme", "Dark", "must be one of: dark | light"},
      {"--pv-color-scheme", " dark", "must be one of: dark | light"},
      // numbers and percentages
      {"--pv-bar-opacity", "92%", ok},
      {"--pv-bar-opacity", "0%", ok},
      {"--pv-bar-opacity", "100%", ok},
      {"--pv-bar-opacity", " 50 %", ok},
      {"--pv-bar-opacity", "1e2%", ok},
      {"--pv-bar-opacity", "92", "must be a \"percentage\""},
      {"--pv-bar-opacity", "%", "must be a \"percentage\""},
      {"--pv-bar-opacity", "101%", "must be between 0% and 100%"},
      {"--pv-bar-opacity", "-1%", "must be between 0% and 100%"},
      {"--pv-bar-opacity", "nan%", "must be between 0% and 100%"},
      {"--pv-scale", "0.75", ok},
      {"--pv-scale", "1.5", ok},
      {"--pv-scale", "2", "must be between 0.75 and 1.5"},
      {"--pv-scale", "1.2x", "must be a \"number\""},
      {"--pv-scale", "+1", ok},
      {"--pv-scale", ".8", ok},
      {"--pv-weight-semibold", "1200", "must be between 1 and 1000"},
      {"--pv-opacity-45", "1.5", "must be between 0 and 1"},
      {"--pv-avatar-border-radius", "120%", "must be between 0% and 100%"},
      // font sources
      {"--pv-font-sans-source", "system", ok},
      {"--pv-font-sans-source", "bundled", source_reason},
      {"--pv-font-sans-source", "System", source_reason},
      {"--pv-font-sans-source", "google", source_reason},
      {"--pv-font-sans-source", "", value_reason},
      {"--pv-font-mono-source", "google:roboto-mono", ok},
      {"--pv-font-sans-source", "google:no-such-family",
       "unknown Google Fonts catalog id \"no-such-family\"; choose an id returned by font_list"},
      {"--pv-font-sans-source", "google:", "unknown Google Fonts catalog id \"\"; choose an id returned by font_list"},
      {"--pv-font-sans-source", "google:a\"b\\c",
       "unknown Google Fonts catalog id \"a\\\"b\\\\c\"; choose an id returned by font_list"},
      // opaque tokens
      {"--pv-bar-bg", "#151617", ok},
      {"--pv-bar-bg", "#fff", ok},
      {"--pv-bar-bg", "#ffff", ok},
      {"--pv-bar-bg", "#123456FF", ok},
      {"--pv-bar-bg", "rgb(1 2 3 / 1)", ok},
      {"--pv-bar-bg", "rgb(1 2 3 / 100%)", ok},
      {"--pv-bar-bg", "rgba(1,2,3,1)", ok},
      {"--pv-bar-bg", "hsl(0 0% 0%)", ok},
      {"--pv-bar-bg", "rgb(1,2,3,0.5)", ok},
      {"--pv-bar-bg", "var(--pv-text)", ok},
      {"--pv-bar-bg", "var(--pv-text, red)", ok},
      {"--pv-bar-bg", "var(--pv-text, var(--pv-accent))", ok},
      {"--pv-bar-bg", "transparent", opaque_reason},
      // CSS escapes are resolved as for url(), so an escaped name cannot hide the alpha
      {"--pv-bar-bg", "\\74ransparent", opaque_reason},
      {"--pv-bar-bg", "\\72gba(1,2,3,.5)", opaque_reason},
      {"--pv-bar-bg", "\\000072 gb(1 2 3 / 50%)", opaque_reason},
      {"--pv-bar-bg", "#1234567\\38", opaque_reason},
      {"--pv-bar-bg", "\\72gb(1,2,3)", ok},
      {"--pv-bar-bg", "#fff8", opaque_reason},
      {"--pv-bar-bg", "#12345678", opaque_reason},
      {"--pv-bar-bg", "rgba(1,2,3,0.5)", opaque_reason},
      {"--pv-bar-bg", "rgb(1 2 3 / 50%)", opaque_reason},
      {"--pv-bar-bg", "oklch(0.5 0.1 200 / .9)", opaque_reason},
      {"--pv-bar-bg", "rgb(1 2 3", opaque_reason},
      {"--pv-bar-bg", "rgb(0 0 0 /)", opaque_reason},
      {"--pv-bar-bg", "color-mix(in srgb, red 50%, transparent)", opaque_reason},
      {"--pv-bar-bg", "var(--pv-accent)", opaque_reason},
      {"--pv-bar-bg", "var(--pv-accordion-gap)", opaque_reason},
      {"--pv-bar-bg", "var(--nope)", opaque_reason},
      {"--pv-bar-bg", "var(--pv-text, a, b)", opaque_reason},
      {"--pv-accent", "transparent", ok},
      {"--pv-accent", "rgba(0,0,0,0.5)", ok},
      // hardened url() forms
      {"--x", "\\75rl(http://x)", value_reason},
      {"--x", "u\\72 l(http://x)", value_reason},
      {"--x", "u\\rl(http://x)", value_reason},
      {"--x", "\\75rl(https://x)", ok},
      {"--x", "image-set(\"http://x/a.png\" 1x)", value_reason},
      {"--x", "-webkit-image-set('a.png' 1x, \"https://x/b.png\" 2x)", value_reason},
      {"--x", "image-set(\"https://x/a.png\" 1x, 'data:image/png,x' 2x)", ok},
      {"--x", "src(\"http://x\")", value_reason},
      // One rule for every function that loads an address, quoted or bare.
      {"--x", "src(http://x)", value_reason},
      {"--x", "image(http://x/a.png)", value_reason},
      {"--x", "image('http://x/a.png', red)", value_reason},
      {"--x", "image-set(http://x/a.png 1x)", value_reason},
      {"--x", "\\73rc(http://x)", value_reason},
      {"--x", "url(  http://x)", value_reason},
      {"--x", "src(https://x)", ok},
      {"--x", "image(https://x/a.png)", ok},
      {"--x", "image(red)", ok},
      {"--x", "image(url(https://x/a.png), red)", ok},
      {"--x", "image(url(http://x/a.png))", value_reason},
      {"--x", "\\69mage-set(\"http://x\" 1x)", value_reason},
      {"--x", "\\7b", ok},
      {"--pv-font-sans", "'Rock \\'n\\' Roll', system-ui, sans-serif", ok},
  };
  // The loop carries on after a mismatch, so one run shows each failing pair with its name and
  // value.
  for (const Case& c : cases) {
    const auto reason = validate_theme_token(c.name, c.value);
    // An accepted token returns no reason, which becomes the empty string that the table uses for
    // acceptance.
    EXPECT_EQ(reason.value_or(""), c.reason) << c.name << " = " << c.value;
  }
}

// These functions take a value without a token name and answer only yes or no, so the table needs
// no reasons. `https` passes and `http` does not, with or without quotes around the address.
TEST(CheckCssUrlValues, SameRuleAsTheTokenCheck) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"#ff0000", true}, {"", false}, {"red;", false}, {"url(https://a)", true}, {"url('http://a')", false}};
  for (const auto& [value, expected] : cases) {
    // Both functions face the same expectation, so a change to one that leaves the other behind
    // fails here.
    EXPECT_EQ(check_css_url_values(value), expected) << value;
    EXPECT_EQ(check_simple_css_value(value), expected) << value;
  }
}

}  // namespace
}  // namespace plivor::themes
