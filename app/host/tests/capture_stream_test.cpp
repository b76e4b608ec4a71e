/*
 * Drives read_capture_stream with a source that replays scripted reads and records the sizes asked
 * for, then with the in-memory stream. The tests fix the piece size, the size limit, the
 * acceptance of short reads and the exact text of each failure.
 */
#include "app/host/capture_stream.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace plivor::app::host {
namespace {

// A source that reports a size and then answers each read as scripted: a count (the bytes are
// filled with 'x'), or a failure text. Reads past the script deliver what was asked.
class ScriptedSource final : public CaptureByteSource {
 public:
  explicit ScriptedSource(std::expected<std::uint64_t, std::string> size) : size_(std::move(size)) {}
  // Taken from the front, one per read call. Once empty, a read reports the full count and leaves
  // the buffer untouched.
  std::deque<std::expected<std::size_t, std::string>> reads;
  std::vector<std::size_t> asked;
  std::optional<std::string> rewind_error;

  std::expected<std::uint64_t, std::string> size() override { return size_; }
  std::expected<void, std::string> rewind() override {
    if (rewind_error) return std::unexpected(*rewind_error);
    return {};
  }
  std::expected<std::size_t, std::string> read(char* into, std::size_t n) override {
    asked.push_back(n);
    if (reads.empty()) return n;
    std::expected<std::size_t, std::string> r = reads.front();
    reads.pop_front();
    // A script may report more than was asked, as the 16,385 case does; the cap keeps the fill
    // inside the buffer while the reported count stays too high.
    if (r) std::fill(into, into + std::min(*r, n), 'x');
    return r;
  }

 private:
  std::expected<std::uint64_t, std::string> size_;
};

TEST(CaptureStream, ReadsInPiecesOfAtMostSixteenKiB) {
  ScriptedSource source(40'000);
  source.reads = {16'384, 100};  // a short read is accepted and the rest follows
  auto bytes = read_capture_stream(source);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(bytes->size(), 40'000u);
  // 23,616 bytes are left after the first read, 23,516 after the short one and 7,132 after the
  // third, so the last request shrinks to what remains.
  EXPECT_EQ(source.asked, (std::vector<std::size_t>{16'384, 16'384, 16'384, 7'132}));
}

TEST(CaptureStream, Failures) {
  struct Case {
    const char* name;
    std::expected<std::uint64_t, std::string> size;
    std::deque<std::expected<std::size_t, std::string>> reads;
    std::optional<std::string> rewind_error;
    std::string text;
  };
  // In "long", 16,385 exceeds the 16,384 asked for; in "short", a read of 0 ends the capture with
  // 16,384 of 20,000 bytes.
  const std::vector<Case> cases = {
      {"unsized", std::unexpected(std::string("gone")), {}, {}, "cannot size the web view capture: gone"},
      {"empty", 0, {}, {}, "the web view returned an empty capture"},
      {"one byte over the limit", 320'000'001, {}, {}, "the web view's PNG is 320000001 bytes (limit 320000000)"},
      {"rewind", 10, {}, std::string("no seek"), "cannot rewind the web view capture: no seek"},
      {"short", 20'000, {16'384, 0}, {}, "the web view returned only 16384 of 20000 capture bytes"},
      {"long", 20'000, {16'385}, {}, "the web view reported more capture bytes than requested"},
      {"read fails", 20'000, {std::unexpected(std::string("broken (0x80004005)"))}, {},
       "cannot read the web view capture: broken (0x80004005)"},
  };
  for (const auto& c : cases) {
    ScriptedSource source(c.size);
    source.reads = c.reads;
    source.rewind_error = c.rewind_error;
    auto bytes = read_capture_stream(source);
    ASSERT_FALSE(bytes) << c.name;
    EXPECT_EQ(bytes.error(), c.text) << c.name;
  }
}

// The limit is inclusive; the failure cases cover one byte more.
TEST(CaptureStream, ExactlyTheLimitIsRead) {
  ScriptedSource source(max_capture_bytes);
  auto bytes = read_capture_stream(source);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(bytes->size(), max_capture_bytes);
}

TEST(CaptureStream, MemoryStreamGivesBackWhatWasWritten) {
  MemoryCaptureStream stream;
  std::string data(50'000, '\0');
  // The cast wraps, so each byte value occurs, zero included, and 50,000 bytes need more than
  // three full pieces.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  stream.append(data.data(), data.size());
  EXPECT_EQ(read_capture_stream(stream), data);
}

}  // namespace
}  // namespace plivor::app::host
