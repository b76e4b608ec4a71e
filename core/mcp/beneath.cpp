/*
 * Resolves paths beneath a root folder through openat2, so that the kernel refuses a step that
 * leads outside. Reading and stat both start from an O_PATH descriptor of the target and work on
 * that descriptor, not on the path again. Creating folders walks the path one component at a time
 * from the same root. Failures come back either as an escape or as the system's error code.
 */
#include "core/mcp/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace plivor::mcp {

namespace {

// Closes its descriptor on every way out of a scope; -1 means it holds none. Ownership is handed
// on by exchanging the value for -1.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Takes the code as an argument so that errno is read before the destructors of the caller's
// descriptors run and can change it.
std::unexpected<BeneathError> system_error(int code) {
  return std::unexpected(BeneathError{BeneathError::Kind::system, std::error_code(code, std::generic_category())});
}

// Returns -1 with errno set on failure; EXDEV means that the path would have left the folder.
int open_beneath(int dir_fd, const std::filesystem::path& relative, std::uint64_t flags) {
  open_how how{};
  how.flags = flags | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    const long fd = ::syscall(SYS_openat2, dir_fd, relative.c_str(), &how, sizeof how);
    // EAGAIN means that a rename or mount change during the lookup kept the kernel from ruling out
    // an escape through "..", so the lookup is tried again.
    if (fd >= 0 || errno != EAGAIN) return static_cast<int>(fd);
  }
}

// An O_PATH descriptor of `relative` beneath `root`.
std::expected<int, BeneathError> open_path_beneath(const std::filesystem::path& root,
                                                   const std::filesystem::path& relative) {
  Fd dir{::open(root.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (dir.fd < 0) return system_error(errno);
  int fd = open_beneath(dir.fd, relative, O_PATH);
  if (fd < 0 && errno == EXDEV) {
    // The kernel refuses every absolute link, also one that points back inside: follow those
    // once here, then open what they name beneath the folder again.
    std::error_code ec;
    const auto base = std::filesystem::canonical(root, ec);
    const auto target = ec ? std::filesystem::path() : std::filesystem::canonical(root / relative, ec);
    const auto inside = ec ? std::filesystem::path() : target.lexically_relative(base);
    // With root /p/a, a link to /p/a/x gives "x" and goes on, while one to /p/b gives "../b" and
    // is refused. A target that cannot be resolved also counts as an escape.
    if (ec || inside.empty() || *inside.begin() == "..") {
      return std::unexpected(BeneathError{BeneathError::Kind::escapes, {}});
    }
    fd = open_beneath(dir.fd, inside, O_PATH);
    if (fd < 0 && errno == EXDEV) return std::unexpected(BeneathError{BeneathError::Kind::escapes, {}});
  }
  if (fd < 0) return system_error(errno);
  return fd;
}

}  // namespace

std::expected<int, BeneathError> make_folders_beneath(const std::filesystem::path& root,
                                                      const std::filesystem::path& relative) {
  int current = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (current < 0) return system_error(errno);
  // `dir` stays on the root for resolving, while `held` moves on to the folder opened last.
  Fd dir{::dup(current)};
  Fd held{current};
  std::filesystem::path walked;
  for (const auto& component : relative) {
    walked /= component;
    // An existing entry is accepted here; the open that follows fails if it is not a folder.
    if (::mkdirat(held.fd, component.c_str(), 0755) != 0 && errno != EEXIST) return system_error(errno);
    // Resolved from the root with the whole path so far: for a/b first "a", then "a/b".
    const int next = open_beneath(dir.fd, walked, O_PATH | O_DIRECTORY);
    if (next < 0) {
      if (errno == EXDEV) return std::unexpected(BeneathError{BeneathError::Kind::escapes, {}});
      return system_error(errno);
    }
    ::close(std::exchange(held.fd, next));
  }
  // The caller now owns the descriptor and has to close it. An empty `relative` yields the root
  // itself.
  return std::exchange(held.fd, -1);
}

std::filesystem::path folder_path_of(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::expected<struct stat, BeneathError> stat_beneath(const std::filesystem::path& root,
                                                      const std::filesystem::path& relative) {
  auto held = open_path_beneath(root, relative);
  if (!held) return std::unexpected(held.error());
  Fd path{*held};
  struct stat st{};
  if (::fstat(path.fd, &st) != 0) return system_error(errno);
  return st;
}

std::expected<std::string, BeneathError> read_beneath(const std::filesystem::path& root,
                                                      const std::filesystem::path& relative, std::size_t cap) {
  // O_PATH first: it opens nothing, so a FIFO cannot block and a device driver is not reached.
  auto held = open_path_beneath(root, relative);
  if (!held) return std::unexpected(held.error());
  Fd path{*held};
  struct stat st{};
  if (::fstat(path.fd, &st) != 0) return system_error(errno);
  if (S_ISDIR(st.st_mode)) return system_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return system_error(EINVAL);
  // Reopens the very inode checked above; no path is resolved again.
  Fd file{::open(folder_path_of(path.fd).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (file.fd < 0) return system_error(errno);
  struct stat again{};
  if (::fstat(file.fd, &again) != 0) return system_error(errno);
  if (again.st_dev != st.st_dev || again.st_ino != st.st_ino || !S_ISREG(again.st_mode)) return system_error(EINVAL);
  std::string out;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    // Checked after each chunk, so at most one buffer beyond the cap is held. A file of exactly
    // `cap` bytes passes.
    if (out.size() > cap) return system_error(EFBIG);
  }
  return out;
}

}  // namespace plivor::mcp
