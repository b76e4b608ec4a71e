// Whole-file reads with the operating system's error as a value.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

namespace plivor::files {

// Reads the whole file. A file larger than `max_bytes` fails with `std::errc::file_too_large`
// without reading it (a guard for files the user or a plugin controls).
std::expected<std::string, std::error_code> read_file(
    const std::filesystem::path& path, std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

}  // namespace plivor::files
