// Bounded reads of the kernel's text files (and of fixtures standing in for them): opened
// without blocking, regular files only, at most `cap` bytes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace plivor::providers::detail {

struct ReadStatus {
  int error = 0;  // errno of the open or read; 0 on success
  bool not_regular = false;
  bool too_large = false;
  bool ok() const { return error == 0 && !not_regular && !too_large; }
  std::string text() const;
};

// Replaces `out` with the file's bytes; `out` keeps its capacity between calls.
ReadStatus read_kernel_file(const std::filesystem::path& path, std::string& out, std::size_t cap);

}  // namespace plivor::providers::detail
