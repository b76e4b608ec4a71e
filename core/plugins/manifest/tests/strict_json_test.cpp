/*
 * Exercises the JSON layer under the manifest parser. read_root_object hands root members to a
 * callback one by one, so the caller can see repeats and refuse a member, and then runs an end
 * callback for checks such as missing fields; parse_json returns a whole value instead. Both
 * report errors with line and column. The remaining tests cover the helpers that describe, quote,
 * write and repair text for messages and output.
 */
#include "core/plugins/manifest/strict_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>


namespace plivor::plugins {
namespace {

using nlohmann::json;

// Record of one read: the members handed to the callback, in order, and the final result.
struct Visit {
  std::vector<std::pair<std::string, json>> members;
  std::expected<void, detail::JsonError> result;
};

// Reads `text`, failing the member named `fail_on` and the end when `fail_end`.
Visit visit(std::string_view text, std::string_view fail_on = {}, bool fail_end = false) {
  Visit v;
  v.result = detail::read_root_object(
      text, "struct Root",
      [&](const std::string& key, json value) -> std::expected<void, std::string> {
        // The member is stored before the failure check, so a refused member is in the list too.
        v.members.emplace_back(key, std::move(value));
        if (key == fail_on) return std::unexpected("bad " + key);
        return {};
      },
      [&]() -> std::expected<void, std::string> {
        if (fail_end) return std::unexpected(std::string("missing field `id`"));
        return {};
      });
  return v;
}

TEST(ReadRootObject, MembersInFileOrderWithRepeats) {
  // The root reports both b members, and 1 and 2.0 keep their unsigned and float types. Inside the
  // nested object the repeated x collapses to its last value.
  auto v = visit("{\"b\":1,\"a\":[1,{\"x\":2,\"x\":3}],\"b\":2.0}");
  ASSERT_TRUE(v.result) << v.result.error().text();
  ASSERT_EQ(v.members.size(), 3u);
  EXPECT_EQ(v.members[0].first, "b");
  EXPECT_TRUE(v.members[0].second.is_number_unsigned());
  EXPECT_EQ(v.members[1].first, "a");
  EXPECT_EQ(v.members[1].second.dump(), R"([1,{"x":3}])");  // nested maps keep the last value
  EXPECT_EQ(v.members[2].first, "b");
  EXPECT_TRUE(v.members[2].second.is_number_float());
}

TEST(ReadRootObject, ErrorsAndPositions) {
  struct Case {
    std::string text;
    std::string fail_on;
    bool fail_end;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"5", "", false, "invalid type: integer `5`, expected struct Root at line 1 column 1"},
      {" \"a\\u0301\" ", "", false, "invalid type: string \"a\\u{301}\", expected struct Root at line 1 column 10"},
      {"[1,\n 2]", "", false, "invalid type: sequence, expected struct Root at line 2 column 3"},
      {"{\"a\":1,\n \"b\": [1, 2] }", "b", false, "bad b at line 2 column 12"},
      {"{\"a\":\"x\"}", "a", false, "bad a at line 1 column 8"},
      {"{\n}", "", true, "missing field `id` at line 2 column 1"},
      {"", "", false, "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "", false, "expected value at line 1 column 1"},
      {"{\"a\":1,}", "", false, "trailing comma at line 1 column 8"},
      {"{\"a\":1} x", "", false, "trailing characters at line 1 column 9"},
      {"{\"a\":1", "", false, "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":" + std::string(200, '[') + std::string(200, ']') + "}", "", false,
       "recursion limit exceeded at line 1 column 133"},
  };
  for (const auto& c : cases) {
    auto v = visit(c.text, c.fail_on, c.fail_end);
    ASSERT_FALSE(v.result) << c.text;
    EXPECT_EQ(v.result.error().text(), c.error) << c.text;
  }
}

TEST(ParseJson, ValuesAndErrors) {
  // The last k wins and keeps its sign. 18446744073709551615 is the largest 64-bit unsigned value
  // and must not turn into a float, and the two surrogate escapes join into one four-byte
  // character.
  auto v = detail::parse_json(R"({"k":1,"k":-2,"f":1.0,"big":18446744073709551615,"e":"\ud83d\ude00"})");
  ASSERT_TRUE(v);
  EXPECT_TRUE((*v)["k"].is_number_integer());
  EXPECT_EQ((*v)["k"].get<std::int64_t>(), -2);
  EXPECT_TRUE((*v)["f"].is_number_float());
  EXPECT_TRUE((*v)["big"].is_number_unsigned());
  EXPECT_EQ((*v)["e"].get<std::string>(), "\xF0\x9F\x98\x80");
  // A number too large for a double is an error here, not infinity.
  for (const auto& [text, error] : std::vector<std::pair<std::string, std::string>>{
           {"[1,2", "EOF while parsing a list at line 1 column 4"},
           {"1e999", "number out of range at line 1 column 5"},
           {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
           {"{}\n{}", "trailing characters at line 2 column 1"},
       }) {
    auto bad = detail::parse_json(text);
    ASSERT_FALSE(bad) << text;
    EXPECT_EQ(bad.error().text(), error) << text;
  }
}

TEST(JsonText, DescribeQuoteAndCompact) {
  for (const auto& [value, text] : std::vector<std::pair<json, std::string>>{
           {json(nullptr), "null"},
           {json(true), "boolean `true`"},
           {json(-3), "integer `-3`"},
           {json(2.0), "floating point `2.0`"},
           {json(1e300), "floating point `1e300`"},
           {json(0.5), "floating point `0.5`"},
           {json("a\"b\n\xE2\x80\x8B"), "string \"a\\\"b\\n\\u{200b}\""},
           {json::array(), "sequence"},
           {json::object(), "map"},
       }) {
    EXPECT_EQ(detail::describe_json_value(value), text) << value.dump();
  }
  EXPECT_EQ(detail::quote_escaped("x\xFFy\x7F"), "\"x\xEF\xBF\xBDy\\u{7f}\"");
  // Keys come out sorted because nlohmann::json orders them. The invalid byte is replaced, whereas
  // nlohmann's own dump throws on it by default.
  EXPECT_EQ(detail::to_compact(json{{"b", 1e21}, {"a", {1, "\xFF"}}}), "{\"a\":[1,\"\xEF\xBF\xBD\"],\"b\":1e21}");
}

TEST(Utf8, CheckAndRepair) {
  // Every byte of a bad sequence gets its own replacement character: the two bytes of the
  // cut-short sequence give two, the four bytes past the Unicode range give four.
  for (const auto& [bytes, valid, repaired] : std::vector<std::tuple<std::string, bool, std::string>>{
           {"plain \xC3\xA9", true, "plain \xC3\xA9"},
           {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},            // overlong
           {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
           {"a\xE2\x82", false, "a\xEF\xBF\xBD\xEF\xBF\xBD"},           // cut short
           {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
       }) {
    EXPECT_EQ(detail::is_valid_utf8(bytes), valid) << bytes;
    EXPECT_EQ(detail::repair_utf8(bytes), repaired) << bytes;
  }
}

}  // namespace
}  // namespace plivor::plugins
