/*
 * Returns a file's lines last to first through a sliding window of bytes. previous looks for the
 * newline before pos_, calling extend to grow the window towards the start of the file, or
 * skip_to_line_start once the line is known to exceed the cap. The window is kept between calls,
 * so several short lines can be served from one read.
 */
#include "core/files/backward_lines.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace plivor::files {

namespace {

// The offset just past the last "\n" in `bytes`, or nothing.
std::optional<std::size_t> after_last_newline(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const void* at = ::memrchr(bytes.data(), '\n', bytes.size());
  if (!at) return std::nullopt;
  // For "ab\ncd" the newline is at 2 and the result is 3, the offset of "c".
  return static_cast<std::size_t>(static_cast<const char*>(at) - bytes.data()) + 1;
}

}  // namespace

BackwardLineReader::BackwardLineReader(std::filesystem::path path, OpenFile file, std::size_t line_cap,
                                       std::size_t block_size)
    : path_(std::move(path)),
      file_(std::move(file)),
      // Far below the size type's end, so a cap and a block add up without wrapping.
      line_cap_(std::min(line_cap, std::numeric_limits<std::size_t>::max() / 4)),
      block_size_(std::clamp<std::size_t>(block_size, 1, std::numeric_limits<std::size_t>::max() / 4)),
      pos_(file_.size()),
      window_start_(pos_) {}

std::expected<BackwardLineReader, ReadError> BackwardLineReader::open(const std::filesystem::path& path,
                                                                      std::size_t line_cap, std::size_t block_size) {
  auto file = open_regular_file(path);
  if (!file) return std::unexpected(std::move(file.error()));
  return BackwardLineReader(path, std::move(*file), line_cap, block_size);
}

std::expected<bool, ReadError> BackwardLineReader::read_at(std::uint64_t offset, char* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(file_.fd(), out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(
          ReadError{path_, ReadError::Kind::system, std::error_code(errno, std::system_category()), {}, 0});
    }
    // False means the file ended early, which callers treat as the end of reading and not as an
    // error.
    if (n == 0) return false;  // cut shorter since the open
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Needs `keep` no greater than line_cap_, or the subtraction below would wrap. With a cap of 10
// and blocks of 4, keeping 8 bytes reads min(8, 6) = 6 more, so the window stops at 14.
std::expected<bool, ReadError> BackwardLineReader::extend(std::size_t keep) {
  // Doubling keeps a long line's copies linear in its length; the cap bounds the window.
  const std::size_t want = std::min(std::max(block_size_, keep), line_cap_ + block_size_ - keep);
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(window_start_, want));
  // Drops the bytes after the current line's text; the kept ones then move up behind the new
  // block.
  window_.resize(keep);
  window_.insert(0, count, '\0');
  window_start_ -= count;
  return read_at(window_start_, window_.data(), count);
}

std::expected<std::uint64_t, ReadError> BackwardLineReader::skip_to_line_start(std::uint64_t end) {
  while (end > 0) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(end, block_size_));
    window_.resize(count);
    window_start_ = end - count;
    auto read = read_at(window_start_, window_.data(), count);
    if (!read || !*read) {
      window_.clear();
      if (!read) return std::unexpected(std::move(read.error()));
      return 0;  // the bytes before are gone; the line counts from here
    }
    if (auto after = after_last_newline(window_)) {
      // The next call looks at the byte before pos_ to see whether its line was ended, so that
      // byte must stay in the window.
      window_.resize(*after);  // keeps the "\n" that ends the line before
      return window_start_ + *after;
    }
    end = window_start_;
  }
  window_.clear();
  window_start_ = 0;
  return 0;
}

std::expected<std::optional<BackwardLine>, ReadError> BackwardLineReader::previous() {
  auto gone = [this] {
    pos_ = window_start_ = 0;
    window_.clear();
    return std::optional<BackwardLine>{};
  };
  if (pos_ == 0) return std::nullopt;
  // Nothing before pos_ is loaded: this is the first call, or the last line began exactly at the
  // window's start.
  if (window_start_ == pos_) {
    auto read = extend(0);
    if (!read) return std::unexpected(std::move(read.error()));
    if (!*read) return gone();
  }
  // For "a\nbc" the first call sees "c", so the line is unended and runs from 2 to 4; the second
  // sees the newline at 1 and returns "a".
  const bool ended = byte_at(pos_ - 1) == '\n';
  const std::uint64_t end = ended ? pos_ - 1 : pos_;
  std::uint64_t start = 0;
  bool over_cap = false;
  while (true) {
    // Leaves out the line's own newline, which the search would otherwise find first.
    const auto known = static_cast<std::size_t>(end - window_start_);
    if (auto after = after_last_newline(std::string_view(window_).substr(0, known))) {
      start = window_start_ + *after;
      break;
    }
    if (window_start_ == 0) break;
    // Strictly greater, since a line of exactly line_cap_ bytes is still allowed and its newline
    // may be the next byte back.
    if (known > line_cap_) {
      auto skipped = skip_to_line_start(window_start_);
      if (!skipped) return std::unexpected(std::move(skipped.error()));
      start = *skipped;
      over_cap = true;
      break;
    }
    auto read = extend(known);
    if (!read) return std::unexpected(std::move(read.error()));
    if (!*read) return gone();
  }
  BackwardLine line;
  // The window can reach past the cap, so a newline may turn up in it although the line is too
  // long.
  if (over_cap || end - start > line_cap_) {
    line.over_cap = true;
  } else {
    line.text = std::string_view(window_).substr(static_cast<std::size_t>(start - window_start_),
                                                 static_cast<std::size_t>(end - start));
    // Removed after the cap check, so the "\r" counts towards the length.
    if (ended && line.text.ends_with('\r')) line.text.remove_suffix(1);
  }
  // Set for over-cap lines as well, so the next call goes on with the line before.
  pos_ = start;
  return line;
}

}  // namespace plivor::files
