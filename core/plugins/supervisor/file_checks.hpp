// The two file tests the supervisor makes everywhere, following links as the folder scan does.
#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace plivor::plugins::detail {

inline bool names_folder(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

inline bool names_regular_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace plivor::plugins::detail
