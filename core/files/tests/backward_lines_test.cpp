/*
 * Checks BackwardLineReader, which hands out a file's lines from the last to the first, against a
 * plain splitter that reads from the start. backward_lines collects the reader's output and turns
 * it back into file order, so both results can be compared directly over many texts, caps and
 * block sizes. Further tests cover a huge sparse file, a file that changes after the open, and
 * paths that must be refused.
 */
#include "core/files/backward_lines.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/files/temp_dir.hpp"

namespace plivor::files {
namespace {

namespace fs = std::filesystem;

// Equality covers both fields: forward_lines stores an over-cap line with empty text, so the
// reader must also give no text for one.
struct Line {
  std::string text;
  bool over_cap = false;
  bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Line& line) {
  return out << (line.over_cap ? "<over cap>" : "\"" + line.text + "\"");
}

// The lines as a reader from the start splits them, oldest first.
std::vector<Line> forward_lines(std::string_view bytes, std::size_t cap) {
  std::vector<Line> out;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    std::string_view piece = bytes.substr(0, end);
    const bool ended = end != std::string_view::npos;
    // The cap is tested before the "\r" is dropped, so it counts: 100 bytes plus "\r\n" is over a
    // cap of 100 but passes at 101 and then yields 100 bytes.
    if (piece.size() > cap) {
      out.push_back({"", true});
    } else {
      if (ended && piece.ends_with('\r')) piece.remove_suffix(1);
      out.push_back({std::string(piece), false});
    }
    // Nothing follows a final "\n", so "a\n" is one line and not two, while "\n\n" is two empty
    // lines.
    bytes = ended ? bytes.substr(end + 1) : std::string_view{};
  }
  return out;
}

std::vector<Line> backward_lines(const fs::path& path, std::size_t cap, std::size_t block) {
  auto reader = BackwardLineReader::open(path, cap, block);
  EXPECT_TRUE(reader) << (reader ? "" : reader.error().what());
  std::vector<Line> out;
  if (!reader) return out;
  while (true) {
    auto line = reader->previous();
    EXPECT_TRUE(line) << (line ? "" : line.error().what());
    // Stops on a failed read, which the check above has reported, or on the empty optional that
    // marks the start of the file.
    if (!line || !*line) break;
    out.insert(out.begin(), {std::string((*line)->text), (*line)->over_cap});
  }
  return out;
}

void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(BackwardLines, SameLinesAsReadingFromTheStartAtEveryBlockSize) {
  const std::string x100(100, 'x');
  const std::vector<std::string> texts = {
      "",
      "\n",
      "\n\n",
      "a",
      "a\n",
      "a\r\n",
      "a\r",  // the last line keeps a "\r" with no "\n" after it
      "\r\n\r",
      "a\nb",
      "a\r\nb\r\n\nc",
      "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\n\xe6\x97\xa5\xe6\x9c\xac\r\nx\xf0\x9f\x98\x80",  // UTF-8 across block edges
      "\xe2\x82\n\xac\n",  // a sequence cut by a line end stays cut
      x100 + "\nshort\n",
      x100 + "\r\nshort\r\n",
      "head\n" + x100,
      "a\n" + x100 + "\n" + x100 + "x\nb\n" + std::string(1000, 'y') + "\nc",
  };
  for (const auto& text : texts) {
    TempDir dir;
    const fs::path path = dir.path() / "log";
    write(path, text);
    // 99, 100 and 101 sit on either side of the 100-byte lines above, where an error of one byte
    // in the cap would show.
    for (std::size_t cap : {std::size_t{3}, std::size_t{99}, std::size_t{100}, std::size_t{101}, std::size_t{1} << 20}) {
      // A block of 1 splits every "\r\n" and every multi-byte character; 65536 holds each of these
      // texts whole.
      for (std::size_t block : {1, 2, 3, 7, 64, 65536}) {
        EXPECT_EQ(backward_lines(path, cap, block), forward_lines(text, cap))
            << "text \"" << text.substr(0, 40) << "\" cap " << cap << " block " << block;
      }
    }
  }
}

TEST(BackwardLines, ReadsOnlyTheEndOfAHugeFile) {
  TempDir dir;
  const fs::path path = dir.path() / "log";
  write(path, "");
  // 64 GiB of holes, then two lines: reading the file from its start would not end in time.
  ASSERT_EQ(::truncate(path.c_str(), off_t{64} << 30), 0);
  // The leading "\n" ends the line made of the holes; without it "last but one" would be the tail
  // of a 64 GiB line.
  std::ofstream(path, std::ios::binary | std::ios::app) << "\nlast but one\nlast\n";
  auto reader = BackwardLineReader::open(path, 1024, 4096);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->previous().value()->text, "last");
  EXPECT_EQ(reader->previous().value()->text, "last but one");
}

TEST(BackwardLines, BytesAppendedAfterTheOpenOrCutAwayAreNotRead) {
  TempDir dir;
  const fs::path path = dir.path() / "log";
  write(path, "one\ntwo\nthree\n");
  // A block of 4 is shorter than "three\n", so the file cannot be held whole after the open and
  // later reads meet the changes made below.
  auto reader = BackwardLineReader::open(path, 1024, 4);
  ASSERT_TRUE(reader);
  std::ofstream(path, std::ios::binary | std::ios::app) << "four\n";
  EXPECT_EQ(reader->previous().value()->text, "three");
  // Cut below what the window holds: the next read comes short and the reading ends.
  ASSERT_EQ(::truncate(path.c_str(), 2), 0);
  // The shortened file yields an empty optional rather than an error, and a second call gives the
  // same.
  EXPECT_EQ(reader->previous().value(), std::nullopt);
  EXPECT_EQ(reader->previous().value(), std::nullopt);
}

TEST(BackwardLines, OnlyRegularFilesOpen) {
  TempDir dir;
  EXPECT_EQ(BackwardLineReader::open(dir.path(), 1024, 4096).error().kind, ReadError::Kind::not_regular);
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  // No writer ever opens the pipe, so an open that waited for one would hang the test here.
  EXPECT_EQ(BackwardLineReader::open(dir.path() / "pipe", 1024, 4096).error().kind, ReadError::Kind::not_regular);
  EXPECT_TRUE(BackwardLineReader::open(dir.path() / "missing", 1024, 4096).error().missing());
}

}  // namespace
}  // namespace plivor::files
