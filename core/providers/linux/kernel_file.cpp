#include "core/providers/linux/kernel_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plivor::providers::detail {

std::string ReadStatus::text() const {
  if (not_regular) return "not a regular file";
  if (too_large) return "file too large";
  return std::strerror(error);
}

ReadStatus read_kernel_file(const std::filesystem::path& path, std::string& out, std::size_t cap) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {errno};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {errno};
  if (!S_ISREG(st.st_mode)) return {0, true};
  // /proc and /sys report sizes of 0 or 4096 whatever they hold: read to the end.
  if (out.capacity() < 4096) out.reserve(4096);
  for (;;) {
    if (out.size() == out.capacity()) out.reserve(out.capacity() * 2);
    const std::size_t before = out.size();
    ssize_t n = 0;
    int error = 0;
    // The room is read into without zeroing it first: the buffer keeps the capacity of the
    // largest file it held, many times what most reads take.
    out.resize_and_overwrite(out.capacity(), [&](char* data, std::size_t size) noexcept {
      n = ::read(fd, data + before, size - before);
      if (n < 0) {
        error = errno;
        return before;
      }
      return before + static_cast<std::size_t>(n);
    });
    if (n < 0) {
      if (error == EINTR) continue;
      return {error};
    }
    if (n == 0) return {};
    if (out.size() > cap) {
      out.clear();
      return {0, false, true};
    }
  }
}

}  // namespace plivor::providers::detail
