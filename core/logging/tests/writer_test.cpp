/*
 * Runs the log writer against real files in a temp folder, with the fake clock in place of the
 * system one. Lines are pushed on the test thread and written on the writer's own, so a test calls
 * stop() before it reads a file back: that drains the queue and joins the thread. Where the day
 * matters, a before_write hook sets the clock just ahead of the rotation check, which ties a time
 * to a line instead of to the moment of its push.
 */
#include "core/logging/writer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <map>

#include "core/logging/tests/test_support.hpp"

namespace plivor::logging {
namespace {

using testing::fake_clock;
using testing::read_text;
using testing::set_fake_now;
using testing::TempDir;
using testing::utc_us;

// The second pass opens a new writer on the folder the first one left, so the same day's file must
// be appended to, not truncated.
TEST(LogWriter, TwoRunsOfOneDayAppendToOneFile) {
  TempDir dir;
  set_fake_now(utc_us(2026, 3, 1, 8, 0, 0));
  for (const char* line : {"first\n", "second\n"}) {
    auto writer = LogWriter::open({dir.path() / "logs", &fake_clock, kQueueCapacity, {}});
    ASSERT_TRUE(writer.has_value()) << writer.error().message();
    EXPECT_TRUE((*writer)->push(line));
    EXPECT_TRUE((*writer)->stop());
  }
  EXPECT_EQ(read_text(dir.path() / "logs" / "plivor.log.2026-03-01"), "first\nsecond\n");
}

// The first switch is due at 1 March 00:00:00: a line at 23:59:59.999999 stays in the old file,
// one at exactly midnight goes to the new. The jump from 1 to 3 March leaves no file for the 2nd,
// because a switch happens when a line is written.
TEST(LogWriter, SwitchesFileOnFirstLineAfterUtcMidnight) {
  TempDir dir;
  const auto logs = dir.path() / "logs";
  std::filesystem::create_directories(logs);
  { std::ofstream(logs / "plivor.log.2026-02-28") << "older\n"; }

  // Each line moves the clock to its own time just before it is written.
  const std::map<std::string, std::int64_t> times = {
      {"a\n", utc_us(2026, 2, 28, 23, 59, 59, 999999)},
      {"b\n", utc_us(2026, 3, 1, 0, 0, 0)},
      {"c\n", utc_us(2026, 3, 1, 23, 0, 0)},
      {"d\n", utc_us(2026, 3, 3, 1, 0, 0)},
  };
  set_fake_now(utc_us(2026, 2, 28, 22, 0, 0));
  auto writer = LogWriter::open(
      {logs, &fake_clock, kQueueCapacity, [&](const std::string& line) { set_fake_now(times.at(line)); }});
  ASSERT_TRUE(writer.has_value());
  // Each text must be a key of times: at() throws for an unknown one, and on the writer thread
  // that would end the process.
  for (const auto& line : {"a\n", "b\n", "c\n", "d\n"}) ASSERT_TRUE((*writer)->push(line));
  ASSERT_TRUE((*writer)->stop());

  EXPECT_EQ(read_text(logs / "plivor.log.2026-02-28"), "older\na\n");
  EXPECT_EQ(read_text(logs / "plivor.log.2026-03-01"), "b\nc\n");
  EXPECT_FALSE(std::filesystem::exists(logs / "plivor.log.2026-03-02"));
  EXPECT_EQ(read_text(logs / "plivor.log.2026-03-03"), "d\n");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(logs)) ++files;
  EXPECT_EQ(files, 3u);
}

// Line b stays in the 1 March file because its own cannot be opened. Line c makes no new attempt,
// since the failed one already moved the next switch to 3 March, where d gets its file.
TEST(LogWriter, UnopenableNewDayKeepsThePreviousFile) {
  TempDir dir;
  // A folder where the next day's file should be makes that open fail.
  std::filesystem::create_directories(dir.path() / "plivor.log.2026-03-02");
  const std::map<std::string, std::int64_t> times = {
      {"a\n", utc_us(2026, 3, 1, 10, 0, 0)},
      {"b\n", utc_us(2026, 3, 2, 0, 0, 1)},
      {"c\n", utc_us(2026, 3, 2, 18, 0, 0)},
      {"d\n", utc_us(2026, 3, 3, 0, 0, 0)},
  };
  set_fake_now(utc_us(2026, 3, 1, 9, 0, 0));
  auto writer = LogWriter::open(
      {dir.path(), &fake_clock, kQueueCapacity, [&](const std::string& line) { set_fake_now(times.at(line)); }});
  ASSERT_TRUE(writer.has_value());
  for (const auto& line : {"a\n", "b\n", "c\n", "d\n"}) ASSERT_TRUE((*writer)->push(line));
  ASSERT_TRUE((*writer)->stop());
  EXPECT_EQ(read_text(dir.path() / "plivor.log.2026-03-01"), "a\nb\nc\n");
  EXPECT_EQ(read_text(dir.path() / "plivor.log.2026-03-03"), "d\n");
}

TEST(LogWriter, FullQueueDropsNewLinesWithoutWaiting) {
  TempDir dir;
  set_fake_now(utc_us(2026, 3, 1, 8, 0, 0));
  // Declared before the writer, so they outlive its thread, which reaches them by reference
  // through the hook.
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  bool first = true;
  auto writer = LogWriter::open({dir.path(), &fake_clock, 3, [&](const std::string&) {
                                   // Just the first line blocks; a second set_value() on the same
                                   // promise would throw.
                                   if (!std::exchange(first, false)) return;
                                   entered.set_value();
                                   released.wait();
                                 }});
  ASSERT_TRUE(writer.has_value());
  LogWriter& w = **writer;
  ASSERT_TRUE(w.push("held\n"));
  entered.get_future().wait();  // the writer holds "held" and takes nothing more

  // The held line has already left the queue, so its three places are free: q1 to q3 fit and the
  // next two are refused.
  EXPECT_TRUE(w.push("q1\n"));
  EXPECT_TRUE(w.push("q2\n"));
  EXPECT_TRUE(w.push("q3\n"));
  EXPECT_FALSE(w.push("lost1\n"));
  EXPECT_FALSE(w.push("lost2\n"));
  EXPECT_EQ(w.dropped(), 2u);

  release.set_value();
  ASSERT_TRUE(w.stop());
  EXPECT_FALSE(w.push("after stop\n"));
  EXPECT_EQ(read_text(dir.path() / "plivor.log.2026-03-01"), "held\nq1\nq2\nq3\n");
}

TEST(LogWriter, UnusableFolderIsLogPathError) {
  TempDir dir;
  { std::ofstream(dir.path() / "logs") << "not a folder"; }
  // The first folder is itself a file, the second has that file as its parent. Both errors must
  // carry the folder as it was given.
  const struct {
    std::filesystem::path folder;
  } cases[] = {{dir.path() / "logs"}, {dir.path() / "logs" / "deeper"}};
  for (const auto& c : cases) {
    auto writer = LogWriter::open({c.folder, &fake_clock, kQueueCapacity, {}});
    ASSERT_FALSE(writer.has_value()) << c.folder;
    EXPECT_EQ(writer.error().path, c.folder);
    EXPECT_TRUE(writer.error().source);
    EXPECT_EQ(writer.error().message(),
              "failed to access log path " + c.folder.string() + ": " + writer.error().source.message());
  }
}

// The last microsecond before midnight still belongs to 1 March.
TEST(LogWriter, FileNameIsUtcDate) {
  EXPECT_EQ(log_file_name(std::chrono::system_clock::time_point(
                std::chrono::microseconds(utc_us(2026, 3, 1, 23, 59, 59, 999999)))),
            "plivor.log.2026-03-01");
}

}  // namespace
}  // namespace plivor::logging

namespace plivor::logging {
namespace {

// With a bound of 2048 and 512 held back for the note, a 100-byte line fits while written + 100 +
// 512 <= 2048. The 15th brings the file to 1500 bytes and the 16th would need 2112, so 15 of 40
// are kept and the note counts 25.
TEST(LogWriter, ADaysFileStopsAtItsBoundAndCountsTheDroppedLinesOnce) {
  TempDir dir;
  const auto logs = dir.path() / "logs";
  set_fake_now(utc_us(2026, 3, 1, 8, 0, 0));
  std::int64_t now = utc_us(2026, 3, 1, 8, 0, 0);
  const std::string line(99, 'x');
  std::size_t pushed = 0;
  {
    auto writer = LogWriter::open({logs, &fake_clock, kQueueCapacity, [&](const std::string& l) {
                                     // The last line moves into the next day.
                                     if (l == "next day\n") set_fake_now(now + 86'400'000'000LL);
                                   },
                                   2048});
    ASSERT_TRUE(writer.has_value());
    for (int i = 0; i < 40; ++i, ++pushed) ASSERT_TRUE((*writer)->push(line + "\n"));
    ASSERT_TRUE((*writer)->push("next day\n"));
    ASSERT_TRUE((*writer)->stop());
  }
  const auto first = read_text(logs / "plivor.log.2026-03-01");
  EXPECT_LE(first.size(), 2048u);
  const auto kept = static_cast<std::size_t>(std::count(first.begin(), first.end(), 'x') / 99);
  EXPECT_EQ(kept, (2048u - 512u) / 100u);
  // One note, the file's last line, counts every line that did not fit.
  const auto lines = std::count(first.begin(), first.end(), '\n');
  EXPECT_EQ(static_cast<std::size_t>(lines), kept + 1);
  // Searching from size() - 2 skips the file's final newline, so rfind stops at the one that ends
  // the line before the note.
  const auto note = first.substr(first.rfind('\n', first.size() - 2) + 1);
  EXPECT_NE(note.find("\"level\":\"WARN\""), std::string::npos) << note;
  EXPECT_NE(note.find("log file reached its daily size bound; lines were dropped"), std::string::npos) << note;
  // The comma after the number keeps 25 from matching 250.
  EXPECT_NE(note.find("\"dropped\":" + std::to_string(pushed - kept) + ","), std::string::npos) << note;
  // The next day starts with room again, and a stop with nothing dropped adds no note.
  EXPECT_EQ(read_text(logs / "plivor.log.2026-03-02"), "next day\n");
}

// Opening /dev/full succeeds but writing to it fails with ENOSPC, so three lines are lost and one
// message is expected.
TEST(LogWriter, AFileThatCannotBeWrittenIsToldOnceOnStandardError) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  const auto logs = dir.path() / "logs";
  std::filesystem::create_directories(logs);
  set_fake_now(utc_us(2026, 3, 1, 8, 0, 0));
  std::filesystem::create_symlink("/dev/full", logs / "plivor.log.2026-03-01");
  ::testing::internal::CaptureStderr();
  {
    auto writer = LogWriter::open({logs, &fake_clock, kQueueCapacity, {}});
    ASSERT_TRUE(writer.has_value());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE((*writer)->push("lost\n"));
    ASSERT_TRUE((*writer)->stop());
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "plivor: cannot write the log file: No space left on device; log lines are lost until it can be written\n");
}

}  // namespace
}  // namespace plivor::logging
