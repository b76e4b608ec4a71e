/*
 * Turns the result of reading a theme file into a digest and then into the store's error type,
 * passing a failure through each step unchanged in cause, and converts clock values to
 * milliseconds.
 */
#include "core/theme_store/theme_file_digest.hpp"

#include <time.h>


namespace plivor::themes {

std::expected<std::string, std::error_code> theme_file_digest(const std::expected<std::string, std::error_code>& read) {
  if (!read) return std::unexpected(read.error());
  return hash::sha256_hex(*read);
}

std::expected<std::string, store::StoreError> theme_read_back_error(
    const std::filesystem::path& path, const std::expected<std::string, std::error_code>& digest) {
  if (!digest) return std::unexpected(store::StoreError::io("read back", path, digest.error().message()));
  return *digest;
}

std::uint64_t unix_time_ms(const std::timespec& now) {
  // Negative seconds would wrap to a huge number in the unsigned cast. Nanoseconds are cut, not
  // rounded: 1 s and 1'999'999 ns give 1001.
  if (now.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
}

std::uint64_t unix_time_ms() {
  std::timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return unix_time_ms(now);
}

}  // namespace plivor::themes
