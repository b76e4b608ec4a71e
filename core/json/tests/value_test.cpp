/*
 * Checks the conversions between the sorted and the insertion-ordered value model: member order,
 * repeated keys, number kinds and strings with broken bytes. Most results are compared with what
 * the writer prints or with what the reader makes of that print, so these tests lean on both.
 */
#include "core/json/value.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"

namespace plivor::json {
namespace {

using nlohmann::ordered_json;

TEST(ValueModels, PlainToOrderedTakesTheKeyOrderAndKeepsItAfterwards) {
  auto plain = parse(R"({"b": {"z": 1, "a": [true, null]}, "B": 2, "a": "x", "é": 1.5})");
  ASSERT_TRUE(plain);
  // Keys sort by bytes: "B" (0x42), "a", "b", then "é", whose first byte is 0xC3.
  ordered_json ordered = to_ordered(*plain);
  EXPECT_EQ(to_compact(ordered), R"({"B":2,"a":"x","b":{"a":[true,null],"z":1},"é":1.5})");
  // From here on the value is an ordered one: a new member goes last, not into key order.
  ordered["A"] = 0;
  ordered["b"]["m"] = 0;
  EXPECT_EQ(to_compact(ordered), R"({"B":2,"a":"x","b":{"a":[true,null],"z":1,"m":0},"é":1.5,"A":0})");
}

TEST(ValueModels, OrderedToPlainSortsAsPrintingAndParsingDid) {
  ordered_json repeated = ordered_json::object();
  // This helper does not search for the key, so the object really holds "k" twice, which
  // operator[] could not produce.
  append_new_member(repeated, "k", 1);
  append_new_member(repeated, "a", 2);
  append_new_member(repeated, "k", "last");  // a repeated key keeps its last value
  const ordered_json cases[] = {
      *parse_ordered(R"({"z": [1, {"y": 2, "b": 3}], "a": {"d": null, "c": false}, "m": -0.5})"),
      *parse_ordered(R"([{"b": 1, "a": 2}, [], {}, "s"])"),
      *parse_ordered("18446744073709551615"),
      *parse_ordered("-9223372036854775808"),
      repeated,
  };
  for (const ordered_json& value : cases) {
    const nlohmann::json plain = to_plain(value);
    // Printing and parsing again is the yardstick: the direct conversion must give the same value,
    // for the two ends of the 64-bit integer ranges as well.
    auto reparsed = parse(to_compact(value));
    ASSERT_TRUE(reparsed) << to_compact(value);
    EXPECT_TRUE(strict_equal(plain, *reparsed)) << to_compact(value);
    EXPECT_EQ(to_compact(plain), to_compact(*reparsed));
  }
  EXPECT_EQ(to_plain(repeated)["k"], "last");
}

TEST(ValueModels, NumbersKeepTheirKindBothWays) {
  const nlohmann::json plain = {{"i", std::int64_t{-3}}, {"u", std::uint64_t{3}}, {"z", std::int64_t{0}}, {"f", 3.0}};
  const nlohmann::json back = to_plain(to_ordered(plain));
  // Types are compared key by key because strict_equal takes a signed 3 and an unsigned 3 as equal
  // and would not notice a lost kind.
  for (const char* key : {"i", "u", "z", "f"}) {
    EXPECT_EQ(to_ordered(plain)[key].type(), plain[key].type()) << key;
    EXPECT_EQ(back[key].type(), plain[key].type()) << key;
  }
  EXPECT_TRUE(strict_equal(back, plain));
  EXPECT_EQ(to_compact(to_ordered(plain)), R"({"f":3.0,"i":-3,"u":3,"z":0})");
}

TEST(ValueModels, StringsCrossAsTheyAreWithoutThrowing) {
  // Printing would have thrown on the broken byte; the writers repair it when they write.
  const nlohmann::json plain = {{"bad\xFF", std::string("a\xFF") + '\0' + "b"}};
  const ordered_json ordered = to_ordered(plain);
  EXPECT_EQ(ordered.begin().key(), "bad\xFF");
  EXPECT_EQ(ordered.begin().value().get<std::string>(), plain.begin().value().get<std::string>());
  EXPECT_EQ(to_plain(ordered), plain);
  EXPECT_EQ(to_compact(ordered), "{\"bad\xEF\xBF\xBD\":\"a\xEF\xBF\xBD\\u0000b\"}");
}

}  // namespace
}  // namespace plivor::json
