/*
 * Replaces a file's content in one step: the bytes go to a temporary file in the same folder, are
 * flushed, and are then renamed over the target. write_atomic opens the folder and hands its
 * descriptor to write_atomic_at, which does every file operation relative to it. Each failure is
 * returned with the step it happened in.
 */
#include "core/files/atomic_write.hpp"

#include "core/files/stale_temporaries.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <string>

namespace plivor::files {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// Unique per process and per write, so two writers of one target never share a temporary file.
std::string temp_name(const std::filesystem::path& target) {
  static std::atomic<unsigned long> counter{0};
  // Drawn once per process; the counter tells apart the writes within it, the process id and salt
  // those of different processes.
  static const unsigned long salt = std::random_device{}();
  return temp_prefix(target.filename().string()) + std::to_string(::getpid()) + "-" + std::to_string(salt) + "-" +
         std::to_string(counter.fetch_add(1));
}

}  // namespace

int write_all_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write may take fewer bytes than offered: if 4 of 10 are taken, the next round offers the
    // remaining 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::expected<void, WriteError> write_atomic_at(int folder_fd, const std::filesystem::path& folder, const std::string& name,
                                                std::string_view bytes) {
  const std::filesystem::path target = folder / name;
  const std::string temp_file = temp_name(target);
  const std::filesystem::path temp = folder / temp_file;
  // The error comes in as an argument, read before unlinkat can change errno. `remove_temp` is
  // false when this write has no temporary file to remove: it was not created, or it has already
  // been renamed.
  auto fail = [&](WriteStep step, std::error_code error, bool remove_temp) -> std::unexpected<WriteError> {
    if (remove_temp) ::unlinkat(folder_fd, temp_file.c_str(), 0);
    return std::unexpected(WriteError{target, step, error, temp});
  };

  mode_t mode = 0644;
  struct stat existing {};
  if (::fstatat(folder_fd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing.st_mode))
    mode = existing.st_mode & 07777;

  // O_EXCL makes an existing file of this name an error, so nothing already there is overwritten.
  const int fd = ::openat(folder_fd, temp_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return fail(WriteStep::create_temp, last_error(), false);
  // The umask applies at creation; set the intended mode explicitly.
  ::fchmod(fd, mode);

  if (const int failed = write_all_bytes(fd, bytes); failed != 0) {
    const std::error_code error(failed, std::system_category());
    ::close(fd);
    return fail(WriteStep::write, error, true);
  }
  // The flush must come before the rename, or a power loss could leave the new name pointing at
  // incomplete data.
  if (::fsync(fd) != 0) {
    // Saved before close, which may set errno itself.
    const auto error = last_error();
    ::close(fd);
    return fail(WriteStep::flush, error, true);
  }
  if (::close(fd) != 0) return fail(WriteStep::flush, last_error(), true);

  if (::renameat(folder_fd, temp_file.c_str(), folder_fd, name.c_str()) != 0) return fail(WriteStep::rename, last_error(), true);
  // The new file is in place; a folder that cannot be flushed is still reported, since the
  // rename may not survive a power loss.
  if (::fsync(folder_fd) != 0) return fail(WriteStep::flush_folder, last_error(), false);
  return {};
}

std::expected<void, WriteError> write_atomic(const std::filesystem::path& target, std::string_view bytes) {
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // No temporary file exists yet; the name only fills the error, and failed_path gives the target
  // for this step.
  if (dir < 0) return std::unexpected(WriteError{target, WriteStep::create_temp, last_error(), folder / temp_name(target)});
  auto written = write_atomic_at(dir, folder, target.filename().string(), bytes);
  ::close(dir);
  return written;
}

}  // namespace plivor::files
