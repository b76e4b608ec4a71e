// Reading a regular file's lines from its end towards its start, as the newest entries of a log
// are read: blocks are read with pread from the end, so the cost follows the lines taken, not
// the size of the file. Lines end at "\n", which goes with a "\r" just before it; a last line
// without one counts too (its "\r" stays). An empty piece after the last "\n" is no line.
//
// The file is read up to its size at the open: what a writer appends meanwhile is not seen, and
// a file cut shorter meanwhile ends the reading where its bytes are gone.
//
// Threads: one reader is used by one thread at a time; blocking reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/files/read_file.hpp"

namespace plivor::files {

struct BackwardLine {
  std::string_view text;  // without its line end; empty when over_cap
  bool over_cap = false;  // longer than the cap: its bytes were passed over, never kept
};

class BackwardLineReader {
 public:
  // Opens `path` as open_regular_file does: a regular file only, never blocking on the open.
  // A line of more than `line_cap` bytes (a "\r" before its "\n" counted) is over the cap;
  // memory stays below `line_cap` plus two blocks.
  static std::expected<BackwardLineReader, ReadError> open(const std::filesystem::path& path, std::size_t line_cap,
                                                           std::size_t block_size);

  // The line before the one returned last, the file's last line first; nothing once the start
  // is reached. The text stays valid until the next call.
  std::expected<std::optional<BackwardLine>, ReadError> previous();

 private:
  BackwardLineReader(std::filesystem::path path, OpenFile file, std::size_t line_cap, std::size_t block_size);

  // Reads bytes before the window, keeping its first `keep` bytes after them.
  std::expected<bool, ReadError> extend(std::size_t keep);
  // From `end` back to the byte after the "\n" before it, or 0; keeps nothing of the way.
  std::expected<std::uint64_t, ReadError> skip_to_line_start(std::uint64_t end);
  std::expected<bool, ReadError> read_at(std::uint64_t offset, char* out, std::size_t count);
  char byte_at(std::uint64_t offset) const { return window_[static_cast<std::size_t>(offset - window_start_)]; }

  std::filesystem::path path_;
  OpenFile file_;
  std::size_t line_cap_;
  std::size_t block_size_;
  std::uint64_t pos_;  // the start of the line returned last: lines before it are still to come
  std::uint64_t window_start_;
  std::string window_;  // the bytes from window_start_ on, reaching at least to pos_
};

}  // namespace plivor::files
