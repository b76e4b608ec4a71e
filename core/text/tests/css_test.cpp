#include "core/text/css.hpp"

#include <gtest/gtest.h>

#include <string>

namespace plivor::text {
namespace {

TEST(CssUnescape, ResolvesEscapesAsTheBrowserReadsThem) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"plain url(x)", "plain url(x)"},
      {"\\75rl(", "url("},
      {"\\75 rl(", "url("},           // one white space ends the escape and goes with it
      {"\\75  rl(", "u rl("},         // only one
      {"\\75\trl(", "url("},
      {"\\75\nrl(", "url("},
      {"\\75\frl(", "url("},
      {"\\75\r\nrl(", "url("},        // CR LF counts as one
      {"\\75\rrl(", "u\rrl("},        // a lone CR is kept
      {"u\\rl(", "url("},             // any other byte stands for itself
      {"\\'n\\'", "'n'"},
      {"\\\\", "\\"},
      {"a\\", "a\\"},                 // a final backslash stays
      {"\\00007500", "u00"},          // at most six digits
      {"\\000075 00", "u00"},
      {"\\E9t\\E9", "\xC3\xA9t\xC3\xA9"},
      {"\\1F600", "\xF0\x9F\x98\x80"},
      {"\\0", r},
      {"\\D800x", r + "x"},
      {"\\110000", r},
      {"\\FFFFFF", r},
      {"\\10FFFF", "\xF4\x8F\xBF\xBF"},
      {"\\7b\\7d", "{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(css_unescape(c.in), c.out) << c.in;
}

TEST(CssCharacters, WhiteSpaceAndHexDigits) {
  for (char c : std::string(" \t\n\f\r")) EXPECT_TRUE(is_css_white_space(c)) << int(c);
  for (char c : std::string("\v\0a_", 4)) EXPECT_FALSE(is_css_white_space(c)) << int(c);
  for (char c : std::string("0189afAF")) EXPECT_TRUE(is_hex_digit(c)) << c;
  for (char c : std::string("gG/:@`x ")) EXPECT_FALSE(is_hex_digit(c)) << c;
}

}  // namespace
}  // namespace plivor::text
