#pragma once
// Opening a file of a plugin folder so that no link on the way, also one swapped in after a
// check, leads out of the folder: every component is resolved beneath the folder by the kernel.

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace plivor::mcp {

struct BeneathError {
  enum class Kind { escapes, system };
  Kind kind = Kind::system;
  std::error_code error;
};

// Creates `relative` beneath `root` with every missing folder on the way, each folder opened
// beneath `root`, and returns the last one opened (O_PATH): a write through
// folder_path_of(fd) lands in that very folder even when a link is swapped in meanwhile.
std::expected<int, BeneathError> make_folders_beneath(const std::filesystem::path& root,
                                                      const std::filesystem::path& relative);
// "/proc/self/fd/<fd>": the folder a descriptor holds, as a path.
std::filesystem::path folder_path_of(int fd);

// The metadata of `relative` beneath `root`, links followed while they stay inside it.
std::expected<struct stat, BeneathError> stat_beneath(const std::filesystem::path& root,
                                                      const std::filesystem::path& relative);

// Reads the regular file `relative` beneath `root` whole, at most `cap` bytes (EFBIG past it). A
// link leading out of `root` is `escapes`; a FIFO, socket or device is never opened for reading
// (EINVAL), a folder is EISDIR.
std::expected<std::string, BeneathError> read_beneath(const std::filesystem::path& root,
                                                      const std::filesystem::path& relative, std::size_t cap);

}  // namespace plivor::mcp
