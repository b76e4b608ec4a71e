/*
 * Checks quoting, the white-space property and trimming with tables of inputs and expected
 * results. Each quoting row goes through both quote_escaped and escaped, and each trimming row
 * through the three trim functions and is_blank, so a change to one that breaks its agreement with
 * the others shows up. Inputs include broken UTF-8, which quoting replaces and trimming keeps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/quote.hpp"
#include "core/text/unicode.hpp"

namespace plivor::text {
namespace {

TEST(Quote, EscapesWhatCannotBeSeen) {
  // The row with control characters passes a length of 8, because a string built from the bare
  // literal would stop at the NUL it is there to test.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {std::string("t\tr\rn\nz\0", 8), R"("t\tr\rn\nz\0")"},
      {"\x1b[31m\x7f", R"("\u{1b}[31m\u{7f}")"},
      {"--pv-x\u0941\u0378\u00ad", R"("--pv-x\u{941}\u{378}\u{ad}")"},  // mark, unassigned, format
      {"e\u0301", R"("e\u{301}")"},                                        // combining acute
      {"caf\u00e9 \u65e5\u672c \U0001F600", "\"caf\u00e9 \u65e5\u672c \U0001F600\""},
      {"nb\u00a0sp\u3000\u2028\u2029", R"("nb\u{a0}sp\u{3000}\u{2028}\u{2029}")"},
      {"\u0085\u200b\u200d\u202e\ufeff", R"("\u{85}\u{200b}\u{200d}\u{202e}\u{feff}")"},
      {"\ue000\U000F0000\ufffe", R"("\u{e000}\u{f0000}\u{fffe}")"},       // private use, nonchar
      {"\ufe0f\U000E0041", R"("\u{fe0f}\u{e0041}")"},                     // selector, tag
      {"bad\xff\xc3", "\"bad\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(quote_escaped(in), want) << testing::PrintToString(in);
    EXPECT_EQ('"' + escaped(in) + '"', want) << "the same escapes without the quotes";
  }
}

TEST(WhiteSpace, FollowsTheUnicodeProperty) {
  for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00a0', U'\u1680', U'\u2000',
                     U'\u200a', U'\u2028', U'\u2029', U'\u202f', U'\u205f', U'\u3000'}) {
    EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
  }
  // U+200B and U+FEFF show no ink but lack the White_Space property; U+001F is the neighbour just
  // below the space.
  for (char32_t c : {U'a', U'\0', U'\u001f', U'\u180e', U'\u200b', U'\ufeff', U'\u00ad'}) {
    EXPECT_FALSE(is_white_space(c)) << static_cast<unsigned>(c);
  }
}

TEST(WhiteSpace, TrimsBothEnds) {
  struct Case {
    std::string in, start, end, both;
  };
  // In the fourth row the space between "a" and "b" stays, and each one-sided trim leaves the
  // other end alone.
  const std::vector<Case> cases = {
      {"", "", "", ""},
      {" \t\n", "", "", ""},
      {"x", "x", "x", "x"},
      {"\u3000 a b\u00a0\u2029", "a b\u00a0\u2029", "\u3000 a b", "a b"},
      {"\u200bx\u200b", "\u200bx\u200b", "\u200bx\u200b", "\u200bx\u200b"},  // not white space
      {" \xff ", "\xff ", " \xff", "\xff"},                                     // a broken byte is text
      {"a\xe2\x80", "a\xe2\x80", "a\xe2\x80", "a\xe2\x80"},                    // cut-off sequence
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space_start(c.in), c.start) << testing::PrintToString(c.in);
    EXPECT_EQ(trim_white_space_end(c.in), c.end) << testing::PrintToString(c.in);
    EXPECT_EQ(trim_white_space(c.in), c.both) << testing::PrintToString(c.in);
    // A text is blank exactly when trimming both ends leaves nothing, so the expectation is
    // derived from that column.
    EXPECT_EQ(is_blank(c.in), c.both.empty()) << testing::PrintToString(c.in);
  }
}

}  // namespace
}  // namespace plivor::text
