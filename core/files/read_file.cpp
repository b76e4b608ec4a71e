/*
 * Opens a file without blocking, makes sure it is a regular one and reads it whole under a byte
 * cap. open_regular_file judges the descriptor it has already opened, so the file checked is the
 * file read even if the path is replaced meanwhile. read_open_file first tests the size noted at
 * the open, then counts the bytes as they arrive, and read_file chains the two. Failures travel
 * back as ReadError values, which message() and what() turn into text.
 */
#include "core/files/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace plivor::files {
namespace {

// Reads errno, so it has to run straight after the failed call, before another call can overwrite
// it.
std::error_code last_error() { return {errno, std::system_category()}; }

const char* file_type_text(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

ReadError not_regular(const std::filesystem::path& path, mode_t mode) {
  const auto code = S_ISDIR(mode) ? std::errc::is_a_directory : std::errc::invalid_argument;
  return ReadError{path, ReadError::Kind::not_regular, std::make_error_code(code), file_type_text(mode), 0};
}

ReadError too_large(const std::filesystem::path& path, std::size_t cap) {
  return ReadError{path, ReadError::Kind::too_large, std::make_error_code(std::errc::file_too_large), {}, cap};
}

}  // namespace

std::string size_text(std::size_t bytes) {
  constexpr std::size_t kib = 1024, mib = 1024 * 1024;
  // A unit is used only when it divides the size exactly, so no message rounds a limit: 16777216
  // gives "16 MiB", but 1536 leaves 512 over a KiB and stays "1536 bytes".
  if (bytes >= mib && bytes % mib == 0) return std::to_string(bytes / mib) + " MiB";
  if (bytes >= kib && bytes % kib == 0) return std::to_string(bytes / kib) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string ReadError::message() const {
  switch (kind) {
    case Kind::not_regular: return "not a regular file (" + file_type + ")";
    case Kind::too_large: return "larger than the " + size_text(cap) + " limit";
    case Kind::system: break;
  }
  return error.message();
}

std::string ReadError::what() const { return path.string() + ": " + message(); }

OpenFile::~OpenFile() {
  // A moved-from object holds -1 and closes nothing.
  if (fd_ >= 0) ::close(fd_);
}

std::expected<OpenFile, ReadError> open_regular_file(const std::filesystem::path& path) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    // Saved before the stat below, which may set errno itself.
    const auto error = last_error();
    struct stat st {};
    // A socket cannot be opened at all; say what it is rather than "No such device".
    if (error.value() == ENXIO && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      return std::unexpected(not_regular(path, st.st_mode));
    }
    return std::unexpected(ReadError{path, ReadError::Kind::system, error, {}, 0});
  }
  // Closes the descriptor on the early returns until an OpenFile takes it over.
  struct Guard {
    int fd;
    ~Guard() {
      if (fd >= 0) ::close(fd);
    }
  } guard{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(ReadError{path, ReadError::Kind::system, last_error(), {}, 0});
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular(path, st.st_mode));
  // A regular file is now read as usual, blocking.
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // Disarms the guard; otherwise it would close the descriptor that the returned OpenFile now
  // owns.
  guard.fd = -1;
  return OpenFile(fd, static_cast<std::size_t>(st.st_size));
}

std::expected<std::string, ReadError> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
  auto file = open_regular_file(path);
  if (!file) return std::unexpected(std::move(file.error()));
  return read_open_file(*file, path, max_bytes);
}

std::expected<std::string, ReadError> read_open_file(const OpenFile& file, const std::filesystem::path& path,
                                                     std::size_t max_bytes) {
  if (file.size() > max_bytes) return std::unexpected(too_large(path, max_bytes));
  const int fd = file.fd();

  std::string out;
  // Comes after the size check, so the cap bounds this allocation too.
  out.reserve(file.size());
  char buffer[65536];
  for (;;) {
    // Never more than one byte past the cap: that byte is what tells a file over it.
    const std::size_t room = max_bytes - out.size();
    // With a cap of 10 and 8 bytes held, room is 2 and 3 bytes are asked for. Testing room against
    // the buffer first keeps room + 1 from wrapping to 0 under the largest cap.
    const ssize_t n = ::read(fd, buffer, room >= sizeof buffer ? sizeof buffer : room + 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ReadError{path, ReadError::Kind::system, last_error(), {}, 0});
    }
    if (n == 0) break;
    // Files of /proc report size 0, and a file may grow while it is read.
    if (static_cast<std::size_t>(n) > max_bytes - out.size()) return std::unexpected(too_large(path, max_bytes));
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace plivor::files
