/*
 * Writes log files into temporary folders and checks what query_log_lines returns: the entries
 * from oldest to newest, and the number of bad lines met on the way. The reading goes from the
 * newest line backwards and ends once the limit is full, so the skipped count depends on how far
 * it got. Small tables cover single lines and filters, a generated log is compared with a simple
 * model, and the last tests cover a huge file and paths that cannot be read.
 */
#include "core/logging/query.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "core/logging/tests/test_support.hpp"

namespace plivor::logging {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TempDir;

// Creates the folders it needs and replaces a file that exists, so a test can lay out its logs in
// any order.
void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The level is written as given, not checked, so that tests can also make lines with an unknown
// level such as NOTICE.
std::string line(std::string_view level, std::string_view message, const json& more = json::object(),
                 std::string_view target = "plivor_core::plugins::runner") {
  json fields = more;
  fields["message"] = message;
  return json{{"timestamp", "2026-03-01T08:00:00.000000Z"}, {"level", level}, {"fields", fields}, {"target", target}}
             .dump() +
         "\n";
}

// For queries that should succeed. A failure is recorded and gives an empty result, so the caller
// can go on without touching a missing value; tests of failures call query_log_lines themselves.
LogQueryResult query(const fs::path& data, LogQuery q = {}) {
  auto r = query_log_lines(data, q);
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return r ? std::move(*r) : LogQueryResult{};
}

TEST(LogLevelName, AnyAsciiCaseOfTheFiveNames) {
  EXPECT_EQ(parse_log_level("WARN"), LogLevel::warn);
  EXPECT_EQ(parse_log_level("Error"), LogLevel::error);
  // Only whole names match, with no spaces trimmed, and case is ignored for ASCII letters only, so
  // the name with a non-ASCII first letter is refused.
  for (std::string_view bad : {"warning", "NOTICE", "", " info", "\xc4\xb0nfo"}) EXPECT_FALSE(parse_log_level(bad)) << bad;
}

// One file of one line each: what the line gives, or that it is bad (skipped) or passed over.
TEST(LogQuery, EachLineAsEntryBadOrNothing) {
  struct Case {
    std::string text;
    int skipped;  // -1: an entry
    std::string message = {};
    json fields = json::object();
    LogLevel level = LogLevel::info;
  };
  // The two members a good line needs besides the level, spliced into the cases so that each
  // differs in one point.
  const std::string ts = R"("timestamp":"t","target":"x")";
  const std::vector<Case> cases = {
      {line("INFO", "hi", {{"plugin", "clock"}}), -1, "hi", {{"plugin", "clock"}}},
      {line("warn", "w"), -1, "w", json::object(), LogLevel::warn},
      {"{" + ts + R"(,"level":"DEBUG"})" "\n", -1, "", json::object(), LogLevel::debug},
      {"{" + ts + R"(,"level":"info","fields":{"message":42,"n":1}})" "\n", -1, "42", {{"n", 1}}},
      {"{" + ts + R"(,"level":"info","fields":{"message":null}})" "\n", -1, "null"},
      {"{" + ts + R"(,"level":"info","fields":{"message":{"b":1,"a":[1.0]}}})" "\n", -1, R"({"a":[1.0],"b":1})"},
      {"{" + ts + R"(,"level":"info","span":[1,{"x":null}],"span":7})" "\r\n", -1},  // ignored keys, even twice
      {"  {" + ts + R"(,"level":"info"} )" "\t\n", -1},
      {"{" + ts + R"(,"level":"NOTICE"})" "\n", 1},
      {"{" + ts + R"(,"level":"warning"})" "\n", 1},
      {"{" + ts + R"(,"level":"info","level":"info"})" "\n", 1},
      {"{" + ts + R"(,"level":"info","fields":{},"fields":{}})" "\n", 1},
      {"{" + ts + R"(,"level":"info","fields":null})" "\n", 1},
      {"{" + ts + R"(,"level":"info","fields":[]})" "\n", 1},
      {R"({"timestamp":1,"target":"x","level":"info"})" "\n", 1},
      {R"({"target":"x","level":"info"})" "\n", 1},
      {"{" + ts + R"(,"level":null})" "\n", 1},
      {"{" + ts + R"(,"level":"info"} x)" "\n", 1},
      {"{" + ts + R"(,"level":"info")" "\n", 1},  // cut short by a writer
      {"\"info\"\n", 1},
      {"not json\n", 1},
      {"\xff\xfe\n", 1},
      {" \t \xe2\x80\x83\r\n\n", 0},  // white space only, and an empty line
      {"{" + ts + R"(,"level":"info"})", -1},  // no line end at the end of the file
  };
  // A fresh folder for each case, so that no line of an earlier one is counted.
  for (const auto& c : cases) {
    TempDir dir;
    write(dir.path() / "logs" / "plivor.log.2026-03-01", c.text);
    auto r = query(dir.path());
    // For 1 the line counts as bad, for 0 it is blank and counts as nothing; neither gives an
    // entry.
    if (c.skipped >= 0) {
      EXPECT_EQ(r.skipped, static_cast<std::size_t>(c.skipped)) << c.text;
      EXPECT_TRUE(r.entries.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(r.skipped, 0u) << c.text;
    ASSERT_EQ(r.entries.size(), 1u) << c.text;
    EXPECT_EQ(r.entries[0].message, c.message) << c.text;
    EXPECT_EQ(r.entries[0].fields, c.fields) << c.text;
    EXPECT_EQ(r.entries[0].level, c.level) << c.text;
  }
}

TEST(LogQuery, FiltersInOrderAndSkippedCountsEveryBadLine) {
  TempDir dir;
  std::string text = line("INFO", "a", {{"plugin", "clock"}}) + "bad\n" + line("WARN", "b", {{"plugin", "Clock"}}) +
                     line("ERROR", "c", {{"plugin", 7}}) + line("DEBUG", "d") + line("NOTICE", "e", {{"plugin", "clock"}}) +
                     line("error", "f", {{"plugin", "clock"}}) +
                     // The free-form fields keep the last of a repeated key.
                     R"({"timestamp":"t","level":"warn","target":"x","fields":{"plugin":"other","plugin":"clock"}})" "\n";
  write(dir.path() / "logs" / "plivor.log.2026-03-01", text);
  // "bad" and NOTICE, whatever the filters, when the reading reaches them.
  auto messages = [&](LogQuery q, std::size_t skipped = 2) {
    // Joins the messages into one short text, oldest first, so order and choice show at a glance.
    // The last line has no message and appears as "-".
    auto r = query(dir.path(), q);
    EXPECT_EQ(r.skipped, skipped);
    std::string out;
    for (const auto& e : r.entries) out += e.message.empty() ? "-" : e.message;
    return out;
  };
  EXPECT_EQ(messages({}), "abcdf-");
  EXPECT_EQ(messages({.min_level = LogLevel::warn}), "bcf-");
  // The plugin must be a string equal in case: "Clock" and the number 7 do not match. The last
  // line matches since the later of its two plugin values counts.
  EXPECT_EQ(messages({.plugin = "clock"}), "af-");
  EXPECT_EQ(messages({.plugin = "clock", .min_level = LogLevel::error}), "f");
  // The raw line: keys and the timestamp match; case matters; empty keeps all.
  EXPECT_EQ(messages({.contains = "timestamp"}), "abcdf-");
  // The quotes are part of the search text, as the raw line is searched and not the parsed values.
  EXPECT_EQ(messages({.contains = "\"Clock\""}), "b");
  EXPECT_EQ(messages({.contains = "CLOCK"}), "");
  EXPECT_EQ(messages({.contains = ""}), "abcdf-");
  // A full limit ends the reading: older bad lines are not reached.
  EXPECT_EQ(messages({.limit = 2}, 0), "f-");
  // Read backwards: the last line, f, the bad NOTICE line, d and c fill four entries with one line
  // skipped. A limit of 5 adds b and stops just before "bad"; a limit of 6 has to pass it to reach
  // a, which makes two skipped.
  EXPECT_EQ(messages({.limit = 4}, 1), "cdf-");
  EXPECT_EQ(messages({.limit = 5}, 1), "bcdf-");
  EXPECT_EQ(messages({.limit = 6}, 2), "abcdf-");
  EXPECT_EQ(messages({.limit = 0}, 0), "");
  // The limit counts entries that pass the filters, not lines read.
  EXPECT_EQ(messages({.limit = 1, .plugin = "clock"}, 0), "-");
}

TEST(LogQuery, DailyFilesInNameOrderCutToTheNewest) {
  TempDir dir;
  const fs::path logs = dir.path() / "logs";
  std::string older, newer;
  for (int i = 0; i < 300; ++i) older += line("INFO", "old " + std::to_string(i));
  for (int i = 0; i < 10; ++i) newer += line("INFO", "new " + std::to_string(i));
  // The newer file is written first, so the expected order can only come from the names, not from
  // when the files were made.
  write(logs / "plivor.log.2026-03-02", newer);
  write(logs / "plivor.log.2026-03-01", older);
  // Not program logs: never read, whatever they hold.
  write(logs / "plugin-clock.log", line("INFO", "plugin"));
  // The name must start with the prefix in the same case; this one differs only in its first
  // letter.
  write(logs / "Plivor.log.2026-03-03", line("INFO", "case"));
  write(logs / "old-plivor.log", line("INFO", "prefix"));
  auto r = query(dir.path(), {.limit = 100});
  // The 10 new entries leave room for 90 old ones, from 210 to 299, so old 299 is at index 89 and
  // new 0 at 90.
  ASSERT_EQ(r.entries.size(), 100u);
  EXPECT_EQ(r.entries.front().message, "old 210");
  EXPECT_EQ(r.entries[89].message, "old 299");
  EXPECT_EQ(r.entries[90].message, "new 0");
  EXPECT_EQ(r.entries.back().message, "new 9");
  // The undated name sorts first.
  write(logs / "plivor.log", line("INFO", "undated"));
  auto all = query(dir.path());
  // 300 old entries, 10 new ones and the undated one.
  ASSERT_EQ(all.entries.size(), 311u);
  EXPECT_EQ(all.entries.front().message, "undated");
}

TEST(LogQuery, LinesAcrossTheBufferAndTheLineCap) {
  TempDir dir;
  // Longer than three read buffers, so the line has to be put together from at least four reads.
  const std::string long_message(3 * kQueryReadBuffer + 17, 'm');
  std::string text = line("INFO", long_message);
  text.insert(text.size() - 1, "\r");  // the CR of a CRLF lands in another read than its LF
  // The run of x alone is as long as the cap, so the line with its keys exceeds it. It counts as
  // one skipped line, and the lines on both sides must still be found.
  text += "{\"level\":\"info\",\"fields\":{\"x\":\"" + std::string(kQueryLineCap, 'x') + "\"}}\n";
  text += line("INFO", "after");
  write(dir.path() / "logs" / "plivor.log.2026-03-01", text);
  auto r = query(dir.path());
  EXPECT_EQ(r.skipped, 1u);
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0].message, long_message);
  EXPECT_EQ(r.entries[1].message, "after");
}

// Two daily files of entries, bad and blank lines, CRLF and LF, UTF-8 messages long enough that
// the read blocks end inside lines and inside characters, some longer than a block, the last line
// without a line end; each query is compared with reading every line from the start.
TEST(LogQuery, NewestEntriesAsReadingFromTheStartWouldKeep) {
  struct Row {
    std::string raw;  // without its line end
    int kind;         // 0 entry, 1 bad, 2 blank
    LogLevel level = LogLevel::info;
    std::string plugin = {};
    std::string message = {};
  };
  // In the order of LogLevel, because the index is cast to the level below. The mixed case checks
  // that names are read whatever their case.
  const std::vector<std::string> levels = {"trace", "DEBUG", "info", "Warn", "error"};
  const std::string pieces = "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";  // 2, 3 and 4 bytes
  std::vector<Row> rows;
  for (int i = 0; i < 700; ++i) {
    // Tested before the blank rows, so a number that fits both, such as 122, gives a bad row. The
    // missing closing brace is what makes it bad.
    if (i % 13 == 5) {
      rows.push_back({"{\"level\":\"info\",\"junk\":" + std::to_string(i), 1});
    } else if (i % 17 == 3) {
      rows.push_back({" \t", 2});
    } else {
      std::string message = "m" + std::to_string(i) + " ";
      // The pieces are 9 bytes, so 8000 repeats give a message of 72,000 bytes; the other rows
      // vary between 0 and 89 repeats, which shifts where blocks end.
      const int repeat = i % 50 == 7 ? 8000 : (i * 37) % 90;
      for (int k = 0; k < repeat; ++k) message += pieces;
      json more = json::object();
      const std::string plugin = i % 4 == 0 ? "clock" : i % 4 == 1 ? "other" : "";
      if (!plugin.empty()) more["plugin"] = plugin;
      const std::size_t level = static_cast<std::size_t>(i * 7) % levels.size();
      std::string raw = line(levels[level], message, more);
      // Drops the line end that line() adds, as the loop below chooses between CRLF and LF.
      raw.pop_back();
      rows.push_back({raw, 0, static_cast<LogLevel>(level), plugin, message});
    }
  }
  TempDir dir;
  std::string older, newer;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::string& file = i < 300 ? older : newer;
    file += rows[i].raw;
    // The last row gets no line end, so the newest line is one that ends with the file.
    if (i + 1 != rows.size()) file += i % 3 == 0 ? "\r\n" : "\n";
  }
  write(dir.path() / "logs" / "plivor.log.2026-03-01", older);
  write(dir.path() / "logs" / "plivor.log.2026-03-02", newer);
  // Guards the test data: if the buffer grew, the lines might no longer cross enough block ends to
  // test anything.
  ASSERT_GT(newer.size(), 4 * kQueryReadBuffer);

  // The search text of two non-ASCII characters is the end of one piece followed by the start of
  // the next, so it matches only messages with at least two repeats.
  const std::vector<LogQuery> queries = {
      {},
      {.limit = 0},
      {.limit = 1},
      {.limit = 3},
      {.limit = 150},
      {.limit = 1000},
      {.limit = std::numeric_limits<std::size_t>::max()},
      {.limit = 20, .min_level = LogLevel::warn},
      {.limit = 20, .contains = "m1"},
      {.limit = 5, .contains = "\xf0\x9f\x98\x80\xc3\xa9"},
      {.limit = 20, .plugin = "clock", .min_level = LogLevel::error},
      {.plugin = "other"},
  };
  for (const auto& q : queries) {
    std::vector<std::string> want;
    std::size_t want_skipped = 0, oldest = 0;
    // The model walks from the newest row to the oldest and stops as soon as the limit is full, so
    // bad rows older than the last kept entry are not counted. With a limit of 0 it looks at no
    // row.
    for (std::size_t i = rows.size(); i-- > 0 && !(q.limit && want.size() >= *q.limit);) {
      const Row& r = rows[i];
      // Counted before the filters are applied, since a bad line has no level or plugin to filter
      // by.
      if (r.kind == 1) ++want_skipped;
      if (r.kind != 0 || (q.min_level && r.level < *q.min_level)) continue;
      if ((q.contains && r.raw.find(*q.contains) == std::string::npos) || (q.plugin && r.plugin != *q.plugin)) continue;
      // Put in front, because the walk goes backwards while the result is expected oldest first.
      want.insert(want.begin(), r.message);
      oldest = i;
    }
    auto got = query(dir.path(), q);
    std::vector<std::string> messages;
    for (const auto& e : got.entries) messages.push_back(e.message);
    EXPECT_EQ(messages, want) << "limit " << q.limit.value_or(0) << " contains " << q.contains.value_or("");
    EXPECT_EQ(got.skipped, want_skipped) << "limit " << q.limit.value_or(0) << " oldest " << oldest;
  }
}

TEST(LogQuery, ReadsOnlyTheEndOfAHugeLog) {
  TempDir dir;
  const fs::path path = dir.path() / "logs" / "plivor.log.2026-03-01";
  write(path, "");
  // 64 GiB of holes before the newest lines: reading from the start would not end in time.
  ASSERT_EQ(::truncate(path.c_str(), off_t{64} << 30), 0);
  // The leading line end closes the long run of zero bytes, so "a" starts on a line of its own.
  std::ofstream(path, std::ios::binary | std::ios::app) << "\n" + line("INFO", "a") + line("WARN", "b");
  auto r = query(dir.path(), {.limit = 2});
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0].message, "a");
  EXPECT_EQ(r.entries[1].message, "b");
  // The zero bytes would make a bad line; a count of 0 shows that the reading stopped at the limit
  // before it.
  EXPECT_EQ(r.skipped, 0u);
}

TEST(LogQuery, MissingFolderIsEmptyAndWhatCannotBeReadFailsTheQuery) {
  TempDir dir;
  // Without a logs folder the query succeeds with nothing, unlike the cases below, where something
  // is there but cannot be read.
  auto none = query(dir.path());
  EXPECT_TRUE(none.entries.empty());
  EXPECT_EQ(none.skipped, 0u);

  const fs::path logs = dir.path() / "logs";
  write(logs / "plivor.log.2026-03-01", line("INFO", "a"));
  // A folder whose name matches that of a log is not passed over: the whole query fails and the
  // error names that entry, although the other file is readable.
  fs::create_directories(logs / "plivor.log.old");
  auto folder = query_log_lines(dir.path(), {});
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().path, logs / "plivor.log.old");
  EXPECT_TRUE(folder.error().message().starts_with("failed to access log path " + (logs / "plivor.log.old").string() + ": "))
      << folder.error().message();
  // Removed before the next step, so that each failure has just one possible cause.
  fs::remove(logs / "plivor.log.old");

  // A FIFO fails at once instead of waiting for a writer.
  ASSERT_EQ(::mkfifo((logs / "plivor.log.pipe").c_str(), 0600), 0);
  auto fifo = query_log_lines(dir.path(), {});
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().path, logs / "plivor.log.pipe");
  fs::remove(logs / "plivor.log.pipe");

  // A file in place of the folder cannot be listed.
  fs::remove_all(logs);
  write(logs, "x");
  auto listing = query_log_lines(dir.path(), {});
  ASSERT_FALSE(listing);
  // Here the error names the folder path itself, as no single file was reached.
  EXPECT_EQ(listing.error().path, logs);
}

}  // namespace
}  // namespace plivor::logging
