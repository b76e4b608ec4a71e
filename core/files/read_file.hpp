// The one reader of files that the user or a plugin controls (configuration, manifests, themes,
// seed state, legal acceptance, locales, store files): it never blocks on the open, accepts a
// regular file only (a link to one is fine) and never reads more than the document's cap.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

namespace plivor::files {

// Caps of the documents that name one.
inline constexpr std::size_t config_file_cap = 16u * 1024 * 1024;
inline constexpr std::size_t manifest_file_cap = 1u * 1024 * 1024;

struct ReadError {
  enum class Kind { system, not_regular, too_large };

  std::filesystem::path path;
  Kind kind = Kind::system;
  // The system's error; EISDIR for a folder, EINVAL for another file that is not regular,
  // EFBIG for a file over the cap.
  std::error_code error;
  std::string file_type;  // not_regular: "a folder", "a named pipe" ...
  std::size_t cap = 0;    // too_large

  bool missing() const { return error == std::errc::no_such_file_or_directory; }
  // `read.error() == std::errc::no_such_file_or_directory`, as with the system's codes.
  friend bool operator==(const ReadError& e, std::errc code) { return e.error == code; }
  // The reason alone, for callers that put the path in their own words: "not a regular file (a
  // named pipe)", "larger than the 16 MiB limit", or what the system said.
  std::string message() const;
  // "<path>: <reason>".
  std::string what() const;
};

// An open descriptor, closed with the object.
class OpenFile {
 public:
  explicit OpenFile(int fd, std::size_t size) : fd_(fd), size_(size) {}
  OpenFile(OpenFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
  OpenFile& operator=(OpenFile&&) = delete;
  ~OpenFile();

  int fd() const { return fd_; }
  std::size_t size() const { return size_; }  // at the open

 private:
  int fd_;
  std::size_t size_;
};

// Opens a regular file (following links) for reading, as read_file does, for readers that
// stream it: without blocking on a FIFO, refusing anything that is not a regular file, and with
// the descriptor back in blocking mode.
std::expected<OpenFile, ReadError> open_regular_file(const std::filesystem::path& path);

// Reads a file opened by open_regular_file to its end, as read_file does; `path` names it in
// errors. For callers that tell a failed open from a failed read.
std::expected<std::string, ReadError> read_open_file(const OpenFile& file, const std::filesystem::path& path,
                                                     std::size_t max_bytes);

// Reads the whole file at `path` (following links) if it is a regular file of at most
// `max_bytes`. A FIFO, a device, a socket or a folder fails at once, without reading; a file
// over the cap fails having read at most one byte past it, also when it grows while being read. A file the
// user or a plugin controls is always read with its document's cap.
std::expected<std::string, ReadError> read_file(const std::filesystem::path& path,
                                                std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// "16 MiB", "512 KiB" or "100 bytes", as size limits are written in messages.
std::string size_text(std::size_t bytes);

}  // namespace plivor::files
