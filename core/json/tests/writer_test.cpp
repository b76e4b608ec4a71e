/*
 * Pins the exact text the writer gives for numbers, strings and nested values, and reads much of
 * it back with the parser to show that nothing is lost. Expected strings are spelled out byte by
 * byte, since a change in spacing, key order or escaping changes the files written.
 */
#include "core/json/writer.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "core/json/reader.hpp"

namespace plivor::json {
namespace {

TEST(Writer, FloatsAreShortestWithPointZero) {
  // The pairs around each switch of notation matter most: 1e15 is written out but 1e16 is not, and
  // 0.00001 is written out but 0.000001 is not.
  const std::pair<double, std::string> cases[] = {
      {0.1, "0.1"},
      {1.0, "1.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {100.0, "100.0"},
      {1.5, "1.5"},
      {1e21, "1e21"},
      {1e16, "1e16"},
      {1e15, "1000000000000000.0"},
      {123456789.125, "123456789.125"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {-2.5e300, "-2.5e300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {0.30000000000000004, "0.30000000000000004"},
      {std::nan(""), "null"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(format_double(value), text);
    // NaN is printed as null, so there is no number to read back.
    if (std::isfinite(value)) {
      auto back = parse(text);
      ASSERT_TRUE(back.has_value()) << text;
      EXPECT_EQ(back->get<double>(), value) << text;
      // Without the ".0", 1.0 would come back as an integer; the parsed kind must stay float. The
      // sign of -0.0 is checked by the text alone, as -0.0 == 0.0.
      EXPECT_TRUE(back->is_number_float()) << text;
    }
  }
  // The plain form never uses an exponent, however large or small the value.
  EXPECT_EQ(format_double_plain(1e21), "1000000000000000000000.0");
  EXPECT_EQ(format_double_plain(1e-7), "0.0000001");
}

TEST(Writer, ThreeForms) {
  // The keys are deliberately out of order, so the compact and file forms must keep z, a, m while
  // the value form sorts them at both levels.
  auto ordered = parse_ordered(R"({"z": [1, 2.0, {}], "a": {"y": "é\u0001\"\\\n", "b": []}, "m": null})");
  ASSERT_TRUE(ordered.has_value());
  EXPECT_EQ(to_compact(*ordered), R"({"z":[1,2.0,{}],"a":{"y":"é\u0001\"\\\n","b":[]},"m":null})");
  EXPECT_EQ(to_value_text(*ordered), R"({"a":{"b":[],"y":"é\u0001\"\\\n"},"m":null,"z":[1,2.0,{}]})");
  EXPECT_EQ(to_file_text(*ordered),
            "{\n"
            "  \"z\": [\n"
            "    1,\n"
            "    2.0,\n"
            "    {}\n"
            "  ],\n"
            "  \"a\": {\n"
            "    \"y\": \"é\\u0001\\\"\\\\\\n\",\n"
            "    \"b\": []\n"
            "  },\n"
            "  \"m\": null\n"
            "}\n");
  // The value form sorts by bytes: uppercase before lowercase, "a" before "aa", UTF-8 last.
  auto keys = parse(R"({"é": 1, "aa": 2, "a": 3, "B": 4})");
  EXPECT_EQ(to_value_text(*keys), R"({"B":4,"a":3,"aa":2,"é":1})");
  EXPECT_EQ(to_compact(*keys), to_value_text(*keys));
}

TEST(Writer, NeverThrowsOnInvalidUtf8) {
  // The literal is split because \xFF followed by b would be read as one longer hex escape. The
  // last byte, 0xC3, starts a two-byte sequence that never ends.
  nlohmann::json bad = std::string("a\xFF" "b\xC3");
  EXPECT_EQ(to_compact(bad), "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"");
  EXPECT_EQ(to_compact(nlohmann::json(std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(to_compact(nlohmann::json(-5)), "-5");
  EXPECT_EQ(to_compact(nlohmann::json(18446744073709551615ull)), "18446744073709551615");
}

TEST(Writer, EscapesStringsForFilesAndForLogLines) {
  const struct {
    std::string in;
    std::string file;  // Escape::controls
    std::string log;   // Escape::controls_and_delete
  } cases[] = {
      {"plain", "\"plain\"", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\"", "\"q\\\"b\\\\\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\"", "\"\\n\\r\\t\\b\\f\""},
      {std::string("\x00\x1f", 2), "\"\\u0000\\u001f\"", "\"\\u0000\\u001f\""},
      {"del\x7f", "\"del\x7f\"", "\"del\\u007f\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\"", "\"caf\xC3\xA9\""},
      {"bad\xFF\xE2\x82", "\"bad\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", "\"bad\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  // In the last case the cut-off sequence E2 82 yields two replacement marks, one for each byte,
  // besides the one for FF.
  for (const auto& c : cases) {
    std::string file, log;
    append_escaped(file, c.in);
    append_escaped(log, c.in, Escape::controls_and_delete);
    EXPECT_EQ(file, c.file) << c.in;
    EXPECT_EQ(log, c.log) << c.in;
  }
  // Every ASCII byte reads back as itself from both forms, and the writers use the file form.
  for (int b = 0; b < 0x80; ++b) {
    // The brackets put the byte between two plain runs, so copying must resume properly after an
    // escape.
    const std::string in = std::string("<") + static_cast<char>(b) + ">";
    for (const Escape escape : {Escape::controls, Escape::controls_and_delete}) {
      std::string out;
      append_escaped(out, in, escape);
      auto back = parse(out);
      ASSERT_TRUE(back) << b;
      EXPECT_EQ(back->get<std::string>(), in) << b;
    }
    std::string file;
    append_escaped(file, in);
    EXPECT_EQ(to_compact(nlohmann::json(in)), file) << b;
  }
}

}  // namespace
}  // namespace plivor::json
