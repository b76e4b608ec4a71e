/*
 * Pins the exact text of a log line: key order, typed field values, renamed clashing keys,
 * timestamps, string escaping and spans. Most tests compare the output of format_line or of the
 * append functions byte for byte, because readers of the log depend on that form. Where the text
 * may vary or could hide a mistake, the output is parsed with nlohmann::json as well.
 */
#include "core/logging/json_line.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/logging/tests/test_support.hpp"

namespace plivor::logging {
namespace {

using testing::utc_us;

// Takes microseconds since the Unix epoch, the unit utc_us gives, so that the six decimals of a
// timestamp can be checked exactly.
std::chrono::system_clock::time_point at(std::int64_t us) {
  return std::chrono::system_clock::time_point(std::chrono::microseconds(us));
}

TEST(JsonLine, KeysInOrderWithTypedFields) {
  const std::filesystem::path path = "/home/u/.plivor/config.json";
  const std::error_code ec = std::make_error_code(std::errc::no_such_file_or_directory);
  // The fields come out in this order, after the message. An error code is written as its message
  // text, and the float 2.0 keeps its decimal point so that it still reads as a float. With no
  // open span, the line has neither "span" nor "spans".
  const Field fields[] = {{"error", ec},     {"path", path},   {"count", -3},
                          {"size", 7u},      {"ratio", 0.25},  {"whole", 2.0},
                          {"ok", true},      {"name", "clock"}};
  const std::string line =
      format_line(Event{Level::warn, "plivor_core::config", "could not read", fields}, {},
                  at(utc_us(2026, 3, 1, 8, 15, 2, 123456)));
  EXPECT_EQ(line,
            "{\"timestamp\":\"2026-03-01T08:15:02.123456Z\",\"level\":\"WARN\","
            "\"fields\":{\"message\":\"could not read\",\"error\":\"" + ec.message() +
                "\",\"path\":\"/home/u/.plivor/config.json\",\"count\":-3,\"size\":7,"
                "\"ratio\":0.25,\"whole\":2.0,\"ok\":true,\"name\":\"clock\"},"
                "\"target\":\"plivor_core::config\"}\n");
}

// A renamed key must avoid all the keys of the event, also those that come later. In the second
// case the first "message" cannot become message_field, which the next field owns, so it gets
// message_field_; the third field finds both taken and gets message_field__.
TEST(JsonLine, AFieldNamedMessageKeepsItsValueUnderItsOwnKey) {
  struct Case {
    std::vector<Field> fields;
    std::vector<std::pair<std::string, std::string>> want;  // the line's fields after "message"
  };
  const Case cases[] = {
      {{{"plugin", "clock"}, {"message", "bad input"}}, {{"plugin", "clock"}, {"message_field", "bad input"}}},
      {{{"message", "a"}, {"message_field", "b"}, {"message", "c"}},
       {{"message_field_", "a"}, {"message_field", "b"}, {"message_field__", "c"}}},
  };
  for (const auto& c : cases) {
    const std::string line = format_line(Event{Level::error, "plivor", "provision failed", c.fields}, {}, at(0));
    std::size_t keys = 0;
    // Counted in the raw text, because parsing folds repeated keys into one and would hide a
    // duplicate. The loop's own at is a position and hides the helper function of that name.
    for (auto at = line.find("\"message\":"); at != std::string::npos; at = line.find("\"message\":", at + 1)) ++keys;
    EXPECT_EQ(keys, 1u) << line;
    const auto parsed = nlohmann::ordered_json::parse(line);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& [key, value] : parsed["fields"].items())
      if (key != "message") got.emplace_back(key, value.get<std::string>());
    EXPECT_EQ(parsed["fields"]["message"], "provision failed");
    EXPECT_EQ(got, c.want) << line;
  }
}

// Small parts keep their full width: 6 microseconds become .000006. The last microsecond of a year
// must still give the old date, the next one the new date.
TEST(JsonLine, TimestampsAreZeroPaddedUtc) {
  const struct {
    std::int64_t us;
    const char* text;
    const char* date;
  } cases[] = {
      {utc_us(2026, 1, 2, 3, 4, 5, 6), "2026-01-02T03:04:05.000006Z", "2026-01-02"},
      {utc_us(2026, 12, 31, 23, 59, 59, 999999), "2026-12-31T23:59:59.999999Z", "2026-12-31"},
      {utc_us(2027, 1, 1, 0, 0, 0), "2027-01-01T00:00:00.000000Z", "2027-01-01"},
      {utc_us(1970, 1, 1, 0, 0, 0), "1970-01-01T00:00:00.000000Z", "1970-01-01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_timestamp(at(c.us)), c.text);
    EXPECT_EQ(format_date(at(c.us)), c.date);
  }
}

// Valid multi-byte characters pass through unescaped, while control characters and 0x7f are
// escaped. Invalid UTF-8 gives one replacement character per byte, not per sequence: the two bytes
// of the cut character give two, the three of the surrogate give three.
TEST(JsonLine, EscapesAndRepairsText) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"a\nb\tc\r", "\"a\\nb\\tc\\r\""},
      {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
      {"del\x7f", "\"del\\u007f\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
      {"cut\xE2\x82", "\"cut\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"surrogate\xED\xA0\x80", "\"surrogate\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_string(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
    EXPECT_TRUE(nlohmann::json::accept(out)) << out;
  }
}

// JSON has no form for infinity, so null stands in for it. The large finite number is compared by
// value after parsing, as its exact spelling is not part of the rule.
TEST(JsonLine, NonFiniteFloatsStayValidJson) {
  std::string out;
  append_json_value(out, FieldValue(std::numeric_limits<double>::infinity()));
  EXPECT_EQ(out, "null");
  out.clear();
  append_json_value(out, FieldValue(1e300));
  EXPECT_DOUBLE_EQ(nlohmann::json::parse(out).get<double>(), 1e300);
}

TEST(JsonLine, SpansCarryFieldsThenName) {
  // The second member holds the span's fields as finished JSON members without braces. The name is
  // added after them, with a comma only if there are fields, so the empty text of the inner span
  // leaves just the name.
  SpanRecord outer{"startup", "\"phase\":1"};
  SpanRecord inner{"seed", ""};
  // Ordered from the outermost span to the innermost; the last one also becomes "span".
  const SpanRecord* spans[] = {&outer, &inner};
  const std::string line =
      format_line(Event{Level::info, "plivor", "go", {}}, spans, at(utc_us(2026, 3, 1, 0, 0, 0)));
  EXPECT_EQ(line,
            "{\"timestamp\":\"2026-03-01T00:00:00.000000Z\",\"level\":\"INFO\",\"fields\":{\"message\":\"go\"},"
            "\"target\":\"plivor\",\"span\":{\"name\":\"seed\"},"
            "\"spans\":[{\"phase\":1,\"name\":\"startup\"},{\"name\":\"seed\"}]}\n");
}

}  // namespace
}  // namespace plivor::logging
