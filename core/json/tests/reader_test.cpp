/*
 * Checks the reader from text to result: error wording and positions, the nesting limit, number
 * kinds, repeated keys, and the entry table of a parsed document. The error table goes through
 * both parse() and parse_document(), so the two sinks must report alike. Good values are compared
 * with strict_equal, because the library's own == treats 1 and 1.0 as the same, and that helper
 * has its own test here. The wide-object test also compares a document's stored line table with
 * the free position_after function.
 */
#include "core/json/reader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/json/node.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace plivor::json {
namespace {

struct Bad {
  // Built from a C string literal, so a text containing a zero byte would be cut short here.
  std::string text;
  // The full to_string() form, message and position together. The column is the number of bytes
  // consumed on that line, so an error right after a line feed has column 0.
  std::string error;
};

TEST(Reader, SyntaxErrorsHaveExactTextsAndPositions) {
  // One literal is split after \xFF because the following b is a hex digit and would be read as
  // part of the escape.
  const Bad cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"// c\n{}", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}\n\n  x", "trailing characters at line 3 column 3"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[,1]", "expected value at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"fals3", "expected ident at line 1 column 5"},
      {"truex", "trailing characters at line 1 column 5"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\xFF" "b\"", "invalid unicode code point at line 1 column 5"},
      {"\"\xC0\x80\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"\"\xFF", "EOF while parsing a string at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "invalid number at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"[1ex]", "invalid number at line 1 column 4"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1.5e309]", "number out of range at line 1 column 9"},
      {"NaN", "expected value at line 1 column 1"},
  };
  // Each text is parsed twice, since the free-form and the document reader share a grammar but
  // turn a failure into an Error separately.
  for (const auto& c : cases) {
    auto value = parse(c.text);
    // Stops the test on a text that parses by mistake, since error() may only be read when there
    // is no value.
    ASSERT_FALSE(value.has_value()) << c.text;
    EXPECT_EQ(value.error().to_string(), c.error) << c.text;
    auto doc = parse_document(c.text);
    ASSERT_FALSE(doc.has_value()) << c.text;
    EXPECT_EQ(doc.error().to_string(), c.error) << c.text;
  }
}

TEST(Reader, NestingLimitIs128) {
  // Both sides of the limit: 128 nested arrays pass and 129 fail.
  const std::string ok = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(parse(ok).has_value());
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  // The failing bracket itself is counted: 128 brackets before it, plus one, gives column 129.
  EXPECT_EQ(parse(deep).error().to_string(), "recursion limit exceeded at line 1 column 129");
  // The objects are never closed, yet the limit is what gets reported, because it is tested at the
  // 129th brace, before the end of the text is reached.
  std::string objects;
  for (int i = 0; i < 129; ++i) objects += "{\"a\":";
  EXPECT_EQ(parse(objects).error().message(), "recursion limit exceeded");
  // Far deeper input fails the same way without exhausting the stack.
  EXPECT_EQ(parse(std::string(100000, '[')).error().message(), "recursion limit exceeded");
}

// A text with the value it must produce, including the number kind: 1.0 must not come back as 1.
struct Good {
  std::string text;
  nlohmann::json value;
};

TEST(Reader, ValuesAndNumberRules) {
  const Good cases[] = {
      {"0", 0},
      {"-0", 0},
      {"-0.0", -0.0},
      {"1.0", 1.0},
      {"1E2", 100.0},
      {"18446744073709551615", 18446744073709551615ull},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"18446744073709551616", 18446744073709551616.0},
      {"-9223372036854775809", -9223372036854775809.0},
      {"1e-400", 0.0},
      {"0.1", 0.1},
      {" \t\r\n[true,false,null]\n", nlohmann::json::array({true, false, nullptr})},
      {"\"\\u00e9\\uD83D\\uDE00\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\xC3\xA9\xF0\x9F\x98\x80\"\\/\b\f\n\r\t"},
      {"\"h\xC3\xA9llo \xF0\x9F\x98\x80\"", "h\xC3\xA9llo \xF0\x9F\x98\x80"},
      {"{\"a\":1,\"a\":2}", {{"a", 2}}},
      {"{\"b\":[],\"a\":{}}", {{"a", nlohmann::json::object()}, {"b", nlohmann::json::array()}}},
  };
  for (const auto& c : cases) {
    auto value = parse(c.text);
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a good result.
    ASSERT_TRUE(value.has_value()) << c.text << ": " << value.error().to_string();
    // The expected integers are mostly signed while the reader stores unsigned ones; strict_equal
    // accepts that and refuses only integer against float.
    EXPECT_TRUE(strict_equal(*value, c.value)) << c.text << " read as " << value->dump();
  }
  // Integers and floats keep their kind; -0 is an integer, -0.0 a float with its sign.
  EXPECT_TRUE(parse("-0")->is_number_integer());
  // Looks at the sign bit, because -0.0 == 0.0 is true and a comparison would miss a lost sign.
  EXPECT_TRUE(std::signbit(parse("-0.0")->get<double>()));
  EXPECT_TRUE(parse("18446744073709551616")->is_number_float());
}

TEST(Reader, OrderedKeepsTextOrderAndLastValue) {
  auto value = parse_ordered("{\"b\":1,\"a\":2,\"b\":3}");
  ASSERT_TRUE(value.has_value());
  // The second b replaces the value 1 with 3 but stays in front of a.
  EXPECT_EQ(value->dump(), "{\"b\":3,\"a\":2}");
}

// Wide objects: every member of a 50,000-member object read once (the reader used to rescan the
// text for each member), repeated keys resolved through the key index past its first members.
TEST(Reader, WideObjectsKeepOrderRepeatsAndPositions) {
  std::string text = "{";
  for (int i = 0; i < 50000; ++i) text += (i ? ",\n\"k" : "\n\"k") + std::to_string(i) + "\": " + std::to_string(i);
  text += ",\n\"k3\": \"again\", \"k40000\": \"late\"\n}";
  auto ordered = parse_ordered(text);
  ASSERT_TRUE(ordered.has_value());
  // The two repeats add no members here, whereas the document below keeps them and counts 50002.
  ASSERT_EQ(ordered->size(), 50000u);
  const auto& items = static_cast<const nlohmann::ordered_json::object_t::Container&>(
      ordered->get_ref<const nlohmann::ordered_json::object_t&>());
  EXPECT_EQ(items[0].first, "k0");
  EXPECT_EQ(items[3].first, "k3");  // a repeated key keeps its first place and its last value
  EXPECT_EQ(items[3].second, "again");
  // k3 was among the items copied into the key index when it was built, k40000 was added to it
  // later, so both ways into the index are covered.
  EXPECT_EQ(items[40000].second, "late");
  EXPECT_EQ(items[49999].first, "k49999");
  auto sorted = parse(text);
  ASSERT_TRUE(sorted.has_value());
  // Converting the ordered value sorts its keys, which makes the two results comparable.
  EXPECT_TRUE(strict_equal(*sorted, nlohmann::json(*ordered)));

  auto doc = parse_document(text);
  ASSERT_TRUE(doc.has_value());
  const Node root(*doc, 0);
  const auto members = root.members();
  ASSERT_EQ(members.size(), 50002u);
  EXPECT_EQ(members[49999].key_error("x").to_string(), "x at line 50001 column 8");
  // The second repeat: `"k3": "again", ` takes 15 bytes and `"k40000"` another 8, so the key ends
  // at column 23.
  EXPECT_EQ(members[50001].key_error("x").to_string(), "x at line 50002 column 23");
  EXPECT_EQ(members[7].value.error_at_end("y").to_string(), "y at line 9 column 7");
  EXPECT_EQ(doc->position_after(0), (Position{1, 0}));
  EXPECT_EQ(doc->position_after(2), (Position{2, 0}));
  // An offset beyond the text is clamped to its end.
  EXPECT_EQ(doc->position_after(text.size() + 5), position_after(text, text.size()));
  // Offsets near both ends and in the middle, checked against the function that works from the
  // text alone.
  for (std::size_t at : {std::size_t{1}, std::size_t{3}, text.size() / 2, text.size() - 2}) {
    EXPECT_EQ(doc->position_after(at), position_after(text, at)) << at;
  }
}

TEST(StrictEqual, TellsIntegersFromFloats) {
  using J = nlohmann::json;
  EXPECT_FALSE(strict_equal(J(1), J(1.0)));
  EXPECT_TRUE(J(1) == J(1.0));  // why the helper exists
  EXPECT_TRUE(strict_equal(J(1), J(1u)));
  // Converted to one 64-bit type these two have the same bits, so the sign has to be considered as
  // well.
  EXPECT_FALSE(strict_equal(J(-1), J(static_cast<std::uint64_t>(-1))));
  // The distinction must also hold inside arrays and, next, inside objects.
  EXPECT_FALSE(strict_equal(J::array({1}), J::array({1.0})));
  EXPECT_FALSE(strict_equal(J{{"a", 1}}, J{{"a", 1.0}}));
  EXPECT_TRUE(strict_equal(J{{"a", {1, "x"}}}, J{{"a", {1u, "x"}}}));
  EXPECT_FALSE(strict_equal(J{{"a", 1}}, J{{"b", 1}}));
  // Ordered objects are equal whatever their order, and still tell 1 from 1.0.
  using O = nlohmann::ordered_json;
  EXPECT_TRUE(strict_equal(*parse_ordered(R"({"a":1,"b":[2]})"), *parse_ordered(R"({"b":[2],"a":1})")));
  EXPECT_FALSE(strict_equal(*parse_ordered(R"({"a":1,"b":2})"), *parse_ordered(R"({"b":2,"a":1.0})")));
  EXPECT_FALSE(strict_equal(*parse_ordered(R"({"a":1,"b":2})"), *parse_ordered(R"({"a":1,"c":2})")));
  // A differing member count is enough to be unequal, even when every member of the smaller object
  // matches.
  EXPECT_FALSE(strict_equal(O{{"a", 1}}, O{{"a", 1}, {"b", 1}}));
}

TEST(Document, KeepsRepeatedKeysAndRanges) {
  const std::string text = "{\"a\": [1, 2.5], \"a\": \"x\"}";
  auto doc = parse_document(text);
  ASSERT_TRUE(doc.has_value());
  // Entries in text order: 0 the object, 1 key a, 2 the array, 3 and 4 its numbers, 5 the second
  // key a, 6 the string x.
  const auto& root = doc->at(0);
  EXPECT_EQ(root.kind, Document::Kind::object);
  // Both members named a are counted, as a document does not merge repeats.
  EXPECT_EQ(root.count, 2u);
  EXPECT_EQ(root.begin, 0u);
  EXPECT_EQ(root.end, text.size());
  // Nothing follows the root's subtree, so its next is the table size, 7.
  EXPECT_EQ(root.next, doc->entries().size());
  const auto& array = doc->at(2);
  EXPECT_EQ(array.kind, Document::Kind::array);
  EXPECT_EQ(text.substr(array.begin, array.end - array.begin), "[1, 2.5]");
  // Following next from the array skips its two numbers and lands on entry 5, the repeated key.
  EXPECT_EQ(doc->string_of(array.next), "a");
}

}  // namespace
}  // namespace plivor::json
