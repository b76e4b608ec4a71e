// Reading a plugin's log file back: the entry rules, the filters, the limit and the failures.
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "core/files/temp_dir.hpp"
#include "core/mcp/plugin_log_reader.hpp"

namespace plivor::mcp {
namespace {

namespace fs = std::filesystem;
using logging::LogLevel;

TEST(PluginLogLevel, ReadsTheFiveNamesInAnyAsciiCase) {
  EXPECT_EQ(parse_log_level("WARN"), LogLevel::warn);
  EXPECT_EQ(parse_log_level("Info"), LogLevel::info);
  EXPECT_EQ(parse_log_level("trace"), LogLevel::trace);
  for (std::string_view bad : {"warning", "err", "fatal", "", "\xc4\xb0nfo"}) EXPECT_FALSE(parse_log_level(bad)) << bad;
}

TEST(PluginLogLine, EntryRules) {
  // The three members every entry needs beside ts, so that most cases below vary ts alone or add
  // one thing to a valid line.
  const std::string good = R"("level":"info","source":"log","message":"m")";
  struct Case {
    std::string line;
    bool entry;
  };
  // ts must be a plain unsigned 64-bit integer: 18446744073709551615 passes and one more is
  // refused, as are a sign, a fraction, an exponent and a string. An unknown member is tolerated
  // once, but a repeated name refuses the line even when nothing reads it. White space around the
  // object is allowed, other trailing text is not.
  for (const auto& [line, entry] : std::vector<Case>{
           {"{\"ts\":1," + good + "}", true},
           {"{\"ts\":18446744073709551615," + good + ",\"extra\":[1,{}]}", true},
           {" {\"ts\":1," + good + "}\t\r", true},
           {"{\"ts\":1," + good + ",\"fields\":null}", true},
           {"{\"ts\":-1," + good + "}", false},
           {"{\"ts\":1.5," + good + "}", false},
           {"{\"ts\":1e3," + good + "}", false},
           {"{\"ts\":\"1\"," + good + "}", false},
           {"{\"ts\":18446744073709551616," + good + "}", false},
           {"{\"ts\":1," + good + ",\"level\":\"warn\"}", false},
           {"{\"ts\":1," + good + ",\"x\":1,\"x\":2}", false},
           {R"({"ts":1,"level":null,"source":"log","message":"m"})", false},
           {R"({"ts":1,"source":"log","message":"m"})", false},
           {"{\"ts\":1," + good + "} x", false},
           {"\"text\"", false},
           {"null", false},
           {"not json", false},
       }) {
    EXPECT_EQ(parse_plugin_log_line(line).has_value(), entry) << line;
  }
  // A null fields member is accepted and comes back as no value, the same as leaving it out.
  auto with_null = parse_plugin_log_line("{\"ts\":1," + good + ",\"fields\":null}");
  ASSERT_TRUE(with_null);
  EXPECT_FALSE(with_null->fields.has_value());
}

// Each test gets its own folder. The logs folder does not exist until write is first called, which
// is what the missing-folder test relies on.
class PluginLogFile : public ::testing::Test {
 protected:
  // Replaces the whole file. Binary mode keeps the line ends as given, and the unnamed stream
  // closes at the end of the statement, so the bytes are on disk before a read follows.
  void write(const std::string& bytes) {
    fs::create_directories(temp_.path() / "logs");
    std::ofstream(temp_.path() / "logs/plugin-clock.log", std::ios::binary) << bytes;
  }
  std::expected<PluginLogRead, RpcError> read(std::optional<LogLevel> level = {},
                                              std::optional<std::string_view> contains = {}, std::size_t limit = 1000) {
    return read_plugin_log_entries(temp_.path(), "clock", level, contains, limit);
  }
  // level and fields are pasted in unescaped: level may be a name the parser does not know, and
  // fields must itself be JSON text.
  static std::string line(int ts, const std::string& level, const std::string& fields = "{}") {
    return "{\"ts\":" + std::to_string(ts) + ",\"level\":\"" + level +
           "\",\"source\":\"log\",\"message\":\"m\",\"fields\":" + fields + "}";
  }
  files::TempDir temp_{"h34-plugin-log"};
};

TEST_F(PluginLogFile, MissingFileOrFolderIsEmpty) {
  auto none = read();
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->entries.empty());
  EXPECT_EQ(none->skipped, 0u);
  // Lines of nothing but white space are neither entries nor skipped lines.
  write(" \n\t\n\n");
  EXPECT_EQ(read()->skipped, 0u);
}

TEST_F(PluginLogFile, InvalidUtf8OrAFolderIsAnInternalError) {
  // The byte 0xff never occurs in UTF-8. It fails the whole read, where a line that is merely not
  // JSON would be counted as skipped.
  write("\xff");
  auto bad = read();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, kInternalError);
  EXPECT_TRUE(bad.error().message.starts_with("cannot read " + (temp_.path() / "logs/plugin-clock.log").string() + ": "));
  // The file has to go first, as a folder cannot be created over it.
  fs::remove(temp_.path() / "logs/plugin-clock.log");
  fs::create_directories(temp_.path() / "logs/plugin-clock.log");
  EXPECT_FALSE(read());
}

TEST_F(PluginLogFile, FiltersLimitAndLineEnds) {
  // Entry 3 has an unknown level name but is still a well-formed entry, so an unfiltered read
  // returns it. Only "bad" counts as skipped, which gives 5 entries and 1 skipped line.
  write(line(1, "WARN") + "\r\n" + line(2, "info", R"({"k":"info"})") + "\n" + line(3, "warning") + "\nbad\n" +
        line(4, "error") + "\n" + line(5, "info"));  // the last line has no line feed
  auto all = read();
  ASSERT_TRUE(all);
  EXPECT_EQ(all->entries.size(), 5u);
  EXPECT_EQ(all->skipped, 1u);
  EXPECT_EQ(all->entries.back().ts, 5u);
  // The filter is a minimum severity: WARN and error stay, the two info entries fall below it, and
  // entry 3 drops out because "warning" names no level.
  auto warn = read(LogLevel::warn);
  ASSERT_EQ(warn->entries.size(), 2u);
  EXPECT_EQ(warn->entries[0].ts, 1u);
  EXPECT_EQ(warn->entries[1].ts, 4u);
  // The text is looked for beyond the message, here inside fields, and with its case intact:
  // "Info" in the second search finds nothing although two entries are at info.
  auto info = read(std::nullopt, "\"k\":\"info\"");
  ASSERT_EQ(info->entries.size(), 1u);
  EXPECT_EQ(info->entries[0].ts, 2u);
  EXPECT_EQ(read(std::nullopt, "\"level\":\"Info\"")->entries.size(), 0u);
  auto zero = read({}, {}, 0);
  EXPECT_TRUE(zero->entries.empty());
  EXPECT_EQ(zero->skipped, 0u);  // nothing is read
}

// The file is read from its end until `limit` entries are found: the bad lines counted and the
// lines checked are those newer than the oldest entry returned.
TEST_F(PluginLogFile, ReadsBackOnlyAsFarAsTheLimitNeeds) {
  // Read from the end, the order is 5, a blank line, 4, bad, 3, 2, the line that is not UTF-8,
  // then 1.
  write(line(1, "WARN") + "\r\n\xff\n" + line(2, "info", R"({"k":"info"})") + "\n" + line(3, "warning") + "\nbad\n" +
        line(4, "error") + "\n\n" + line(5, "info"));
  struct Case {
    std::optional<LogLevel> level;
    std::optional<std::string_view> contains;
    std::size_t limit;
    std::vector<std::uint64_t> ts;
    std::size_t skipped;
    bool fails = false;
  };
  // With limit 2 the read stops at entry 4, before it meets "bad", so skipped is 0; limit 3 has to
  // pass it and gives 1. Limit 4 stops at entry 2, just short of the invalid byte, and succeeds.
  // The error filter finds only entry 4, keeps looking for a second match and runs into that byte.
  for (const auto& c : std::vector<Case>{
           {{}, {}, 0, {}, 0},
           {{}, {}, 1, {5}, 0},
           {{}, {}, 2, {4, 5}, 0},
           {{}, {}, 3, {3, 4, 5}, 1},
           {{}, {}, 4, {2, 3, 4, 5}, 1},
           {LogLevel::warn, {}, 1, {4}, 0},
           {LogLevel::error, {}, 2, {}, 0, true},  // reaches the line that is not UTF-8
           {{}, "\"k\":\"info\"", 1, {2}, 1},
       }) {
    auto r = read(c.level, c.contains, c.limit);
    if (c.fails) {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().message.ends_with(": stream did not contain valid UTF-8")) << r.error().message;
      continue;
    }
    ASSERT_TRUE(r) << c.limit << " " << r.error().message;
    std::vector<std::uint64_t> ts;
    for (const auto& e : r->entries) ts.push_back(e.ts);
    EXPECT_EQ(ts, c.ts) << c.limit;
    EXPECT_EQ(r->skipped, c.skipped) << c.limit;
  }
}

TEST_F(PluginLogFile, AFileOfAnySizeAnswersFromItsEnd) {
  // truncate needs an existing file, so an empty one is created first.
  write("");
  // 4 GiB of holes: far past what a read from the start would take in.
  ASSERT_EQ(::truncate((temp_.path() / "logs/plugin-clock.log").c_str(), off_t{4} << 30), 0);
  // The leading line feed ends the long run of zero bytes, so that entry 7 stands on a line of its
  // own. Limit 1 is then met before the read gets to the zeros.
  std::ofstream(temp_.path() / "logs/plugin-clock.log", std::ios::binary | std::ios::app) << "\n" + line(7, "info") + "\n";
  auto r = read({}, {}, 1);
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->entries.size(), 1u);
  EXPECT_EQ(r->entries[0].ts, 7u);
}

// The newest 100 of entries 0 to 249 are 150 to 249, handed back oldest first although the file is
// read from its end.
TEST_F(PluginLogFile, LimitKeepsTheNewestInFileOrder) {
  std::string text;
  for (int i = 0; i < 250; ++i) text += line(i, "info") + "\n";
  write(text);
  auto r = read({}, {}, 100);
  ASSERT_EQ(r->entries.size(), 100u);
  EXPECT_EQ(r->entries.front().ts, 150u);
  EXPECT_EQ(r->entries.back().ts, 249u);
}

}  // namespace
}  // namespace plivor::mcp
