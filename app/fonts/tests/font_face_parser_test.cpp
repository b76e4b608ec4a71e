/*
 * Pins the strict reader that turns a Google stylesheet into font faces, or into one error for the
 * whole sheet. Sheets are mostly assembled by rule(), which yields an acceptable rule by default,
 * so a case spoils one part and the message can be traced to it. The building blocks for weights,
 * URLs and descriptor lookup are then called directly, where their finer edges are easier to
 * reach. The tests share nothing but the constant URL and the two helpers.
 */
#include "app/fonts/css/font_face_parser.hpp"

#include <gtest/gtest.h>

namespace plivor::app::fonts::css {
namespace {

// Acceptable in every respect, so a case that uses it fails because of something else.
const std::string file_url = "https://fonts.gstatic.com/s/inter/v1/a.woff2";

// One rule; each part can be replaced.
std::string rule(std::string_view family = "'Inter'", std::string_view style = "normal", std::string_view weight = "400",
                 std::string src = "url(" + file_url + ") format('woff2')", std::string_view extra = "") {
  // An empty argument drops the descriptor's whole line, which is how the "has no ..." cases
  // arise.
  std::string out = "@font-face {\n";
  if (!family.empty()) out += "  font-family: " + std::string(family) + ";\n";
  if (!style.empty()) out += "  font-style: " + std::string(style) + ";\n";
  if (!weight.empty()) out += "  font-weight: " + std::string(weight) + ";\n";
  // A descriptor that the reader does not need; its presence in accepted rules shows that such
  // lines are passed over.
  out += "  font-display: swap;\n";
  if (!src.empty()) out += "  src: " + src + ";\n";
  // The extra text comes last, so a descriptor repeated in it is the second of its name.
  out += std::string(extra) + "}\n";
  return out;
}

// Gives the outermost message without its causes: a bad weight reads "font face weight is invalid"
// here, but carries the reason too in the Grammar test.
std::string error_of(std::string_view sheet) {
  auto faces = parse_font_faces(sheet, "Inter");
  return faces ? "ok" : faces.error().message;
}

// Comments between the rules are skipped, the faces keep the order of the sheet, and the range is
// handed on as text with its inner spaces.
TEST(ParseFontFaces, ReadsTheServiceFormat) {
  std::string sheet;
  for (const char* subset : {"cyrillic", "greek", "latin"}) {
    sheet += "/* " + std::string(subset) + " */\n" +
             rule("'Inter'", "normal", "400", "url(https://fonts.gstatic.com/s/inter/v1/" + std::string(subset) + ".woff2) format('woff2')",
                  "  unicode-range: U+0000-00FF, U+0131;\n");
  }
  auto faces = parse_font_faces(sheet, "Inter");
  ASSERT_TRUE(faces) << faces.error().text();
  ASSERT_EQ(faces->size(), 3u);
  EXPECT_EQ((*faces)[0].url.buffer(), "https://fonts.gstatic.com/s/inter/v1/cyrillic.woff2");
  EXPECT_EQ((*faces)[2].url.buffer(), "https://fonts.gstatic.com/s/inter/v1/latin.woff2");
  EXPECT_EQ((*faces)[1].style, "normal");
  EXPECT_EQ((*faces)[1].weight, "400");
  EXPECT_EQ((*faces)[1].unicode_range, "U+0000-00FF, U+0131");
  // A rule without the descriptor is accepted and leaves the range empty.
  auto bare = parse_font_faces(rule(), "Inter");
  ASSERT_TRUE(bare);
  EXPECT_FALSE((*bare)[0].unicode_range);
}

// One bad rule fails the sheet; it is not skipped in favour of the good ones. A body rule in front
// is therefore an error as well, reported as a face without a family.
TEST(ParseFontFaces, RefusesWhatItDoesNotUnderstand) {
  struct Case {
    std::string sheet;
    std::string error;
  };
  // Has no format part, so that the cases can add a different one or none.
  const std::string other_url = "url(" + file_url + ")";
  // Two cases differ in where a bracket is missing. In "url(X format('woff2')" the next closing
  // bracket is the one of format, so the URL text becomes "X format('woff2'" and is invalid. In
  // "format('woff2') url(X" no bracket follows url( at all, so there is no usable URL. Function
  // names and the format value are matched in lower case, yet the host may be in capitals and port
  // 443 may be spelled out.
  const Case cases[] = {
      {rule("\"Inter\""), "ok"},
      {rule("Inter"), "ok"},
      {rule("inter"), "font stylesheet returned a different family"},
      {rule("\"Inter'"), "font stylesheet returned a different family"},
      {rule(""), "font face has no family"},
      {rule("'Inter'", ""), "font face has no style"},
      {rule("'Inter'", "Normal"), "font stylesheet returned an unsupported style"},
      {rule("'Inter'", "oblique"), "font stylesheet returned an unsupported style"},
      {rule("'Inter'", "italic"), "ok"},
      {rule("'Inter'", "normal", ""), "font face has no weight"},
      {rule("'Inter'", "normal", "400", ""), "font face has no source"},
      {rule("'Inter'", "normal", "400", other_url + " format(\"woff2\")"), "ok"},
      {rule("'Inter'", "normal", "400", "URL(" + file_url + ") FORMAT('WOFF2')"), "font face has no usable URL"},
      {rule("'Inter'", "normal", "400", other_url + " format('woff')"), "font stylesheet returned a non-WOFF2 face"},
      {rule("'Inter'", "normal", "400", other_url + " format( 'woff2' )"), "font stylesheet returned a non-WOFF2 face"},
      {rule("'Inter'", "normal", "400", other_url), "font stylesheet returned a non-WOFF2 face"},
      {rule("'Inter'", "normal", "400", "format('woff2') url(" + file_url), "font face has no usable URL"},
      {rule("'Inter'", "normal", "400", "url(" + file_url + " format('woff2')"), "font face URL is invalid"},
      {rule("'Inter'", "normal", "400", "url('" + file_url + "') format('woff2')"), "ok"},
      {rule("'Inter'", "normal", "400", "url(\"" + file_url + "\") format('woff2')"), "ok"},
      {rule("'Inter'", "normal", "400", "url( " + file_url + " ) format('woff2')"), "ok"},
      {rule("'Inter'", "normal", "400", "url(not a url) format('woff2')"), "font face URL is invalid"},
      {rule("'Inter'", "normal", "400", "url(https://fonts.gstatic.com/a.WOFF2) format('woff2')"),
       "font face URL is not a canonical WOFF2 asset"},
      {rule("'Inter'", "normal", "400", "url(https://fonts.gstatic.com/a.woff2?v=1) format('woff2')"),
       "font face URL is not a canonical WOFF2 asset"},
      {rule("'Inter'", "normal", "400", "url(https://fonts.gstatic.com/a.woff2#x) format('woff2')"),
       "font face URL is not a canonical WOFF2 asset"},
      {rule("'Inter'", "normal", "400", "url(https://fonts.googleapis.com/a.woff2) format('woff2')"),
       "font request left the allowlisted Google host"},
      {rule("'Inter'", "normal", "400", "url(http://fonts.gstatic.com/a.woff2) format('woff2')"),
       "font request left the allowlisted Google host"},
      {rule("'Inter'", "normal", "400", "url(https://user@fonts.gstatic.com/a.woff2) format('woff2')"),
       "font request left the allowlisted Google host"},
      {rule("'Inter'", "normal", "400", "url(https://fonts.gstatic.com:8443/a.woff2) format('woff2')"),
       "font request left the allowlisted Google host"},
      {rule("'Inter'", "normal", "400", "url(https://FONTS.gstatic.com:443/a.woff2) format('woff2')"), "ok"},
      {"body { margin: 0 }\n" + rule(), "font face has no family"},
      {"@font-face { font-family: 'Inter';\n" + rule(), "font stylesheet contains an unterminated rule"},
      {"", "font stylesheet contained no usable WOFF2 faces"},
      {"/* nothing */\n/* here */\n", "font stylesheet contained no usable WOFF2 faces"},
      {rule("'Inter'", "normal", "bold"), "font face weight is invalid"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.sheet), c.error) << c.sheet;
}

// The service writes no escapes; an escaped name, value or function is not what it looks like
// once resolved, so the strict reader refuses it rather than reading it as the browser would.
TEST(ParseFontFaces, TakesCssEscapesLiterally) {
  const std::string woff2 = " format('woff2')";
  // A browser would resolve these to accepted text: \65 is e, so 'Int\65r' means Inter, and 4\30 0
  // means 400, because the space ends the escape. Here the backslash stays an ordinary character
  // and the comparison fails.
  const std::pair<std::string, std::string> cases[] = {
      {rule("'Int\\65r'"), "font stylesheet returned a different family"},
      {rule("'Inter'", "it\\61lic"), "font stylesheet returned an unsupported style"},
      {rule("'Inter'", "normal", "4\\30 0"), "font face weight is invalid"},
      {rule("'Inter'", "normal", "400", "u\\72l(" + file_url + ")" + woff2), "font face has no usable URL"},
      {rule("'Inter'", "normal", "400", "url(" + file_url + ") format('wo\\66\\66 2')"),
       "font stylesheet returned a non-WOFF2 face"},
      {rule("'Inter'", "normal", "400", "url(https://fonts.gstatic.com/s/inter/v1/\\61.woff2)" + woff2),
       "font face URL is invalid"},
      {"@font-face { font-f\\61mily: 'Inter'; font-style: normal; font-weight: 400; src: url(" + file_url + ")" + woff2 +
           " }",
       "font face has no family"},
  };
  for (const auto& [sheet, error] : cases) EXPECT_EQ(error_of(sheet), error) << sheet;
}

TEST(ParseFontFaces, KeepsTheFirstOfARepeatedDescriptor) {
  // An oblique style alone would be refused, so "ok" proves that the second font-style is not even
  // checked.
  EXPECT_EQ(error_of(rule("'Inter'", "normal", "400", "url(" + file_url + ") format('woff2')", "  font-style: oblique;\n")), "ok");
  // Names are compared without case: FONT-STYLE comes first and wins over the later font-style.
  auto faces = parse_font_faces("@font-face { FONT-STYLE: italic; font-style: normal; Font-Family: Inter; font-weight: 1;"
                                " src: url(" + file_url + ") format('woff2') }",
                                "Inter");
  ASSERT_TRUE(faces);
  EXPECT_EQ((*faces)[0].style, "italic");
}

// The limit counts rules, not distinct files: all of these share one URL, and still the 1025th is
// too many.
TEST(ParseFontFaces, AcceptsAtMost1024Faces) {
  std::string sheet;
  for (int i = 0; i < 1024; ++i) sheet += rule();
  auto faces = parse_font_faces(sheet, "Inter");
  ASSERT_TRUE(faces);
  EXPECT_EQ(faces->size(), 1024u);
  EXPECT_EQ(error_of(sheet + rule()), "font stylesheet returned too many faces");
}

// One or two whole numbers from 1 to 1000 with white space around them. A plus sign and leading
// zeros are allowed, and a pair may run downwards, as in "700 100".
TEST(ParseFontFaceWeight, Grammar) {
  // No number at all and three numbers both count as out of range. 1001 can still be read and is
  // out of range, while 70000 fails earlier, in the conversion. "abc 2000" reports the bad digit
  // because its first word already stops the reading.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"400", "ok"},
      {"100 900", "ok"},
      {"+400", "ok"},
      {"700 100", "ok"},
      {"0001", "ok"},
      {" 1\t1000 ", "ok"},
      {"0", "font face weight is out of range"},
      {"1001", "font face weight is out of range"},
      {"100 200 300", "font face weight is out of range"},
      {"", "font face weight is out of range"},
      {"   ", "font face weight is out of range"},
      {"bold", "font face weight is invalid: invalid digit found in string"},
      {"400.5", "font face weight is invalid: invalid digit found in string"},
      {"-100", "font face weight is invalid: invalid digit found in string"},
      {"+", "font face weight is invalid: invalid digit found in string"},
      {"++1", "font face weight is invalid: invalid digit found in string"},
      {"70000", "font face weight is invalid: number too large to fit in target type"},
      {"abc 2000", "font face weight is invalid: invalid digit found in string"},
  };
  for (const auto& [value, expected] : cases) {
    const auto r = parse_font_face_weight(value);
    EXPECT_EQ(r ? "ok" : r.error().text(), expected) << "[" << value << "]";
  }
}

// The host must be equal as a whole, apart from case, so a longer name that merely starts with it
// is refused. An empty user part before the @ passes; a user or a password does not.
TEST(CheckGoogleFontUrl, AllowsOnlyTheHostOverHttps) {
  const std::pair<std::string_view, bool> cases[] = {
      {"https://fonts.gstatic.com/a.woff2", true},
      {"https://fonts.gstatic.com:443/a.woff2", true},
      {"https://Fonts.GStatic.com/a.woff2", true},
      {"https://@fonts.gstatic.com/a.woff2", true},
      {"http://fonts.gstatic.com/a.woff2", false},
      {"https://fonts.gstatic.com:8443/a.woff2", false},
      {"https://u@fonts.gstatic.com/a.woff2", false},
      {"https://:p@fonts.gstatic.com/a.woff2", false},
      {"https://fonts.gstatic.com.evil.example/a.woff2", false},
      {"https://fonts.googleapis.com/a.woff2", false},
      {"https://142.250.1.1/a.woff2", false},
      {"https:/a.woff2", false},
  };
  for (const auto& [text, ok] : cases) {
    // Each text has to parse, including "https:/a.woff2" without a host, so that a refusal can
    // come from the check alone.
    auto url = parse_font_url(text);
    ASSERT_TRUE(url) << text;
    EXPECT_EQ(check_google_font_url(*url, "fonts.gstatic.com").has_value(), ok) << text;
  }
  // The host matches here, which leaves the scheme as the sole reason for the error.
  EXPECT_EQ(check_google_font_url(*parse_font_url("http://x/"), "x").error().message,
            "font request left the allowlisted Google host");
}

TEST(FindFontFaceDescriptor, SplitsAtSemicolonsAndFirstColon) {
  const std::string_view block = " a ; src : url(https://x/y) ; Empty: ; SRC: second ";
  EXPECT_EQ(find_font_face_descriptor(block, "src"), "url(https://x/y)");
  EXPECT_EQ(find_font_face_descriptor(block, "empty"), "");
  EXPECT_EQ(find_font_face_descriptor(block, "a"), std::nullopt);
  EXPECT_EQ(find_font_face_descriptor(block, "missing"), std::nullopt);
}

}  // namespace
}  // namespace plivor::app::fonts::css
