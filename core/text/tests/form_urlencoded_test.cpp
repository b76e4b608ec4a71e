/*
 * Pins down how form-urlencoded text is split and decoded, how pairs are written, how broken UTF-8
 * is replaced and how UTF-16 length is counted. The tables use EXPECT, so one wrong row does not
 * hide the rest. The writer is checked against exact text and then fed back through the parser.
 */
#include "core/text/form_urlencoded.hpp"

#include <gtest/gtest.h>

#include "core/text/percent.hpp"
#include "core/text/utf16.hpp"

namespace plivor::text {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(FormUrlencoded, SplitsAndDecodesLikeBrowsers) {
  // The rows fix the order of work: split at "&", then at the first "=", and decode last, so
  // "%26%3d" yields "&=" as data. Empty pieces between "&" give no pair, while "=x" gives one with
  // an empty name.
  const std::vector<std::pair<std::string, Pairs>> cases = {
      {"", {}},
      {"&&", {}},
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a&=x&b=", {{"a", ""}, {"", "x"}, {"b", ""}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"t=a+b%2Bc", {{"t", "a b+c"}}},
      {"t=%26%3d%zz%4%", {{"t", "&=%zz%4%"}}},
      {"%74%69tle=x", {{"title", "x"}}},
      {"t=%C3%A9%F0%9F%98%80", {{"t", "\u00e9\U0001F600"}}},
      {"t=%FF%C3(%E2%82", {{"t", "\uFFFD\uFFFD(\uFFFD"}}},  // maximal subparts, one U+FFFD each
      {"t=%EF%BB%BFx", {{"t", "\uFEFFx"}}},                 // a byte-order mark stays
      {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(parse_form_urlencoded(in), want) << in;
}

TEST(FormUrlencoded, WritesWhatItReadsBack) {
  const Pairs pairs = {{"src", "https://p.example/v?a=1&b=~"}, {"title", " A+B \u00e9*-._"}};
  const std::string text = serialize_form_urlencoded(pairs);
  EXPECT_EQ(text, "src=https%3A%2F%2Fp.example%2Fv%3Fa%3D1%26b%3D%7E&title=+A%2BB+%C3%A9*-._");
  EXPECT_EQ(parse_form_urlencoded(text), pairs);
}

TEST(Utf8Lossy, ReplacesEachMaximalSubpart) {
  EXPECT_EQ(decode_utf8_lossy("a\xF0\x9F\x98"), "a\uFFFD");
  EXPECT_EQ(decode_utf8_lossy("\xC0\xAF"), "\uFFFD\uFFFD");  // overlong: no subpart is a prefix
  EXPECT_EQ(decode_utf8_lossy("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // surrogate
  EXPECT_EQ(decode_utf8_lossy("ok \u00e9"), "ok \u00e9");
}

TEST(Utf16Length, CountsCodeUnits) {
  EXPECT_EQ(utf16_length(""), 0u);
  EXPECT_EQ(utf16_length("abc"), 3u);
  EXPECT_EQ(utf16_length("\u00e9\u65e5"), 2u);
  // U+1F600 lies above U+FFFF and takes a surrogate pair, so 2 + 1 units.
  EXPECT_EQ(utf16_length("\U0001F600x"), 3u);
  EXPECT_EQ(utf16_length("a\xff\xc3"), 3u);  // each bad byte is one U+FFFD
}

}  // namespace
}  // namespace plivor::text
