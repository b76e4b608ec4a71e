// What the store records of an installed theme file: the SHA-256 of the file as read back, the
// read-back failure in the store's own error, and the time in milliseconds. Any thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/hash/sha256.hpp"
#include "core/store/store_error.hpp"

namespace plivor::themes {

// The digest of the bytes read, or the same read failure.
std::expected<std::string, std::error_code> theme_file_digest(const std::expected<std::string, std::error_code>& read);

// The digest, or StoreError::Io with the action "read back" and the path.
std::expected<std::string, store::StoreError> theme_read_back_error(
    const std::filesystem::path& path, const std::expected<std::string, std::error_code>& digest);

// Milliseconds since 1970-01-01 UTC from the system's real-time clock; 0 before 1970.
std::uint64_t unix_time_ms();
std::uint64_t unix_time_ms(const std::timespec& now);

}  // namespace plivor::themes
