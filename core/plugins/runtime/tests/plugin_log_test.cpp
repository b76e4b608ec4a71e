/*
 * Checks the plugin log from a single formatted line up to rotation on disk. Entries go through a
 * writer from open_plugin_log, which appends to plugin-<id>.log and also remembers the last
 * exception line and a short tail of standard error for later failure texts. One-shot writes reach
 * the same file without a writer, so both have to agree on when it rotates. A ScopedCapture stands
 * by to count what reaches the main log, and has to exist before the calls it counts.
 */
#include "core/plugins/runtime/plugin_log.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "core/logging/capture.hpp"
#include "core/plugins/runtime/tests/runtime_support.hpp"

namespace plivor::plugins {
namespace {

namespace fs = std::filesystem;
using namespace plivor::plugins::testing;

std::vector<std::string> read_lines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The line without its time stamp, which the writer takes from the wall clock.
std::string without_ts(const std::string& line) {
  // Relies on ts being the first field: {"ts":7,"level":"warn"} is cut after its first comma and
  // gets its brace back, giving {"level":"warn"}.
  auto comma = line.find(',');
  return "{" + line.substr(comma + 1);
}

TEST(PluginLog, LineFormat) {
  // A null pointer and a pointer to JSON null differ: the first leaves the fields key out, the
  // second writes "fields":null.
  const nlohmann::json null_fields = nullptr;
  // Given as b then a, yet expected as a then b, because nlohmann::json keeps object keys sorted.
  const nlohmann::json fields = {{"b", 1}, {"a", "x"}};
  struct Case {
    std::string message;
    const nlohmann::json* fields;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", nullptr, R"({"ts":7,"level":"warn","source":"stderr","message":"plain"})"},
      {"q\"b\\t\tc\x01", nullptr, R"({"ts":7,"level":"warn","source":"stderr","message":"q\"b\\t\tc\u0001"})"},
      {"\b\f\n\r\x1f", nullptr, R"({"ts":7,"level":"warn","source":"stderr","message":"\b\f\n\r\u001f"})"},
      {"ünï", nullptr, R"({"ts":7,"level":"warn","source":"stderr","message":"ünï"})"},
      {"bad \xff byte", nullptr, "{\"ts\":7,\"level\":\"warn\",\"source\":\"stderr\",\"message\":\"bad \xEF\xBF\xBD byte\"}"},
      {"", &null_fields, R"({"ts":7,"level":"warn","source":"stderr","message":"","fields":null})"},
      {"m", &fields, R"({"ts":7,"level":"warn","source":"stderr","message":"m","fields":{"a":"x","b":1}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_plugin_log_line(7, "warn", "stderr", c.message, c.fields), c.expected);
}

TEST(PluginLog, ExceptionLinesAndPrefix) {
  // A match needs a single name before the colon and some text after it. "Fatal error: x" fails on
  // the space in the name, "ValueError:   " on the blank text, and "ERROR: x" on its case,
  // although "error: " and "Error: " both count.
  const std::pair<std::string, bool> lines[] = {
      {"ValueError: bad value", true},
      {"error: No solution found when resolving script dependencies", true},
      {"json.decoder.JSONDecodeError: Expecting value: line 1 column 1 (char 0)", true},
      {"SystemExit: 2", true},
      {"  KeyError: 'x'  ", true},
      {"Error: x", true},
      {"Traceback (most recent call last):", false},
      {"warning: disk almost full", false},
      {"KeyboardInterrupt:", false},
      {"ValueError:   ", false},
      {": nothing", false},
      {"Error", false},
      {"Fatal error: x", false},
      {"ERROR: x", false},
  };
  for (const auto& [line, expected] : lines) EXPECT_EQ(is_exception_line(line), expected) << line;

  TempDir dir;
  logging::ScopedCapture capture;
  auto w = open_plugin_log(dir.path(), "clock");
  // The same text from stdout must not be remembered; the stderr entry after it is, with its outer
  // spaces trimmed. A later stderr line that is no exception leaves the remembered one in place.
  append_plugin_log_entry(w, "warn", "stdout", "KeyError: 'x'");
  EXPECT_FALSE(w.last_error());
  append_plugin_log_entry(w, "warn", "stderr", "  KeyError: 'x'  ");
  ASSERT_TRUE(w.last_error());
  EXPECT_EQ(*w.last_error(), "KeyError: 'x'");
  append_plugin_log_entry(w, "warn", "stderr", "Traceback (most recent call last):");
  EXPECT_EQ(*w.last_error(), "KeyError: 'x'");

  // The remembered line explains reasons where the process closed, exited or failed to initialize.
  // A failed ping keeps its own text even though an error is remembered.
  const std::pair<std::string, std::string> reasons[] = {
      {"plugin closed stdout (process exit or crash)", "KeyError: 'x' \u2014 plugin closed stdout (process exit or crash)"},
      {"initialize failed: boom", "KeyError: 'x' \u2014 initialize failed: boom"},
      {"plugin ended by itself (exit code: 1)", "KeyError: 'x' \u2014 plugin ended by itself (exit code: 1)"},
      {"uv exited with exit code: 2", "KeyError: 'x' \u2014 uv exited with exit code: 2"},
      {"ping failed: timed out", "ping failed: timed out"},
  };
  for (const auto& [text, expected] : reasons) EXPECT_EQ(prefix_last_stderr_error(w, text), expected);
  // The line goes in front escaped, as every text from outside is.
  append_plugin_log_entry(w, "warn", "stderr", std::string("RuntimeError: \x1b[2J\0\"x\"", 22));
  EXPECT_EQ(prefix_last_stderr_error(w, "plugin closed stdout"),
            "RuntimeError: \\u{1b}[2J\\0\\\"x\\\" \u2014 plugin closed stdout");
  w.clear_last_error();
  EXPECT_EQ(prefix_last_stderr_error(w, "plugin closed stdout"), "plugin closed stdout");
  // The four entries are the four appends above; building a prefix and clearing the error add
  // none.
  EXPECT_EQ(capture.find(std::string(logfile_target), "plugin log").size(), 4u);
}

// The standard error lines kept for a failure text are bounded: the last three non-blank ones,
// trimmed, each cut to its first 240 bytes without splitting a character.
TEST(PluginLog, KeepsTheLastFewStandardErrorLinesWithinBounds) {
  TempDir dir;
  auto w = open_plugin_log(dir.path(), "clock");
  // The two bytes of the accented letter are the 240th and 241st, so a cut at 240 would split it
  // and the kept text ends at 239.
  const std::string long_line = std::string(239, 'x') + "\u00e9" + std::string(5000, 'y');
  // The blank line takes no place in the tail, and neither does the stdout entry below. That
  // leaves first, second, third and the long line, of which the oldest falls out.
  for (const std::string line : {"first", "  second  ", "   ", "third"}) append_plugin_log_entry(w, "warn", "stderr", line);
  append_plugin_log_entry(w, "info", "stdout", "not stderr");
  append_plugin_log_entry(w, "warn", "stderr", long_line);
  EXPECT_EQ(w.stderr_tail(), (std::deque<std::string>{"second", "third", std::string(239, 'x')}));
  w.clear_stderr_tail();
  EXPECT_TRUE(w.stderr_tail().empty());
}

// A plugin that floods its log rotates it over and over; the main log says so once per plugin.
TEST(PluginLog, SaysARotationOncePerPluginWhileItFloods) {
  TempDir dir;
  const fs::path logs = dir.path() / "logs";
  logging::ScopedCapture capture;
  auto flood = open_plugin_log(logs, "flood");
  auto other = open_plugin_log(logs, "other");
  // With a cap of 1 MiB this is 262145 bytes, so four messages hold 1048580 and pass the cap even
  // before their JSON wrapping. Five appends are therefore enough to see one rotation, and sixty
  // cause many.
  const std::string big(plugin_log_rotate_bytes / 4 + 1, 'x');
  for (int i = 0; i < 5 * 12; ++i) append_plugin_log_entry(flood, "info", "stdout", big);
  EXPECT_GT(fs::file_size(logs / "plugin-flood.log.1"), plugin_log_rotate_bytes);
  const auto said = capture.find(std::string(logfile_target), "plugin log exceeded its cap; rotated");
  ASSERT_EQ(said.size(), 1u);
  ASSERT_TRUE(said[0].field("path"));
  EXPECT_EQ(*said[0].field("path"), (logs / "plugin-flood.log").string());
  // The second plugin still gets its own notice, which takes the total from one to two; a single
  // flag shared by the plugins would leave it at one.
  for (int i = 0; i < 5; ++i) append_plugin_log_entry(other, "info", "stdout", big);
  EXPECT_EQ(capture.find(std::string(logfile_target), "plugin log exceeded its cap; rotated").size(), 2u);
}

TEST(PluginLog, RotatesPastOneMebibyteOnOpenAndOnAppend) {
  TempDir dir;
  const fs::path logs = dir.path() / "logs";  // missing: the first open creates it
  const fs::path file = logs / "plugin-clock.log", old = logs / "plugin-clock.log.1";
  {
    auto w = open_plugin_log(logs, "clock");
    EXPECT_TRUE(w.has_file());
  }
  // Resizing sets the boundary without writing real entries: a file of exactly the cap is kept on
  // open, one byte more is moved to .1.
  fs::resize_file(file, plugin_log_rotate_bytes);  // exactly 1 MiB stays
  { auto w = open_plugin_log(logs, "clock"); }
  EXPECT_FALSE(fs::exists(old));
  fs::resize_file(file, plugin_log_rotate_bytes + 1);
  std::ofstream(old) << "older\n";  // replaced by the rotation
  logging::ScopedCapture capture;
  auto w = open_plugin_log(logs, "clock");
  EXPECT_EQ(fs::file_size(old), plugin_log_rotate_bytes + 1);
  EXPECT_EQ(capture.find(std::string(logfile_target), "plugin log exceeded its cap; rotated").size(), 1u);

  // A long-running writer rotates too once its file passes the cap.
  append_plugin_log_entry(w, "info", "stdout", std::string(plugin_log_rotate_bytes, 'x'));
  // The message before this one was as long as the cap, so its JSON wrapping took the file over.
  // This entry must then be alone in a new file.
  append_plugin_log_entry(w, "info", "stdout", "after");
  EXPECT_GT(fs::file_size(old), plugin_log_rotate_bytes);
  auto lines = read_lines(file);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(without_ts(lines[0]), R"({"level":"info","source":"stdout","message":"after"})");

  // A one-shot write that rotates moves the writer's file away; the writer follows the new file.
  fs::resize_file(file, plugin_log_rotate_bytes + 1);
  write_plugin_log(logs, "clock", "info", "shell", "one-shot");
  append_plugin_log_entry(w, "info", "stdout", "follows");
  lines = read_lines(file);
  // The one-shot entry comes first, then the writer's. A writer still holding the renamed file
  // would add its line to .1 and leave one line here.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(without_ts(lines[1]), R"({"level":"info","source":"stdout","message":"follows"})");
}

TEST(PluginLog, OneShotWritesCheckTheIdAndInputAdjustedWarns) {
  TempDir dir;
  logging::ScopedCapture capture;
  // An upper-case letter, a dot, a slash and an empty id are refused, whereas clock-2 below is
  // accepted. The id becomes part of the file name, so the check has to come before the folder is
  // touched.
  for (std::string id : {"Clock", "a.b", "a/b", ""}) write_plugin_log(dir.path(), id, "info", "shell", "x");
  EXPECT_EQ(capture.find(std::string(logfile_target), "refusing to log for an invalid plugin id").size(), 4u);
  EXPECT_FALSE(fs::exists(dir.path()) && !fs::is_empty(dir.path()));

  // One call reports in two places: the main log gets the plugin id and message as fields, and the
  // plugin's own file gets a warn line with core as its source.
  log_plugin_input_adjusted(dir.path(), "clock-2", "tiles[0] was ignored; use an object");
  auto hits = capture.find(std::string(logfile_target), "plugin input adjusted");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].fields.dump(), R"({"plugin":"clock-2","message":"tiles[0] was ignored; use an object"})");
  auto lines = read_lines(dir.path() / "plugin-clock-2.log");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(without_ts(lines[0]), R"({"level":"warn","source":"core","message":"tiles[0] was ignored; use an object"})");

  // Without a usable folder the writer has no file and entries go to the main log only.
  std::ofstream(dir.path() / "blocked") << "a file where the folder should be";
  auto w = open_plugin_log(dir.path() / "blocked" / "logs", "clock");
  EXPECT_FALSE(w.has_file());
  EXPECT_EQ(capture.find(std::string(logfile_target), "cannot open plugin log file; entries go to the main log only").size(), 1u);
  // The writer stays usable without a file, so the exception line is still remembered for failure
  // texts.
  append_plugin_log_entry(w, "warn", "stderr", "ValueError: x");
  EXPECT_EQ(*w.last_error(), "ValueError: x");
}

}  // namespace
}  // namespace plivor::plugins
