#include "core/theme_store/theme_file_digest.hpp"

#include <time.h>

#include <stdexcept>

#include <openssl/evp.h>

namespace plivor::themes {

std::string sha256_hex(std::string_view bytes) {
  static constexpr char hex[] = "0123456789abcdef";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available from OpenSSL");
  }
  std::string out;
  out.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 0xF]);
  }
  return out;
}

std::expected<std::string, std::error_code> theme_file_digest(const std::expected<std::string, std::error_code>& read) {
  if (!read) return std::unexpected(read.error());
  return sha256_hex(*read);
}

std::expected<std::string, store::StoreError> theme_read_back_error(
    const std::filesystem::path& path, const std::expected<std::string, std::error_code>& digest) {
  if (!digest) return std::unexpected(store::StoreError::io("read back", path, digest.error().message()));
  return *digest;
}

std::uint64_t unix_time_ms(const std::timespec& now) {
  if (now.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
}

std::uint64_t unix_time_ms() {
  std::timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return unix_time_ms(now);
}

}  // namespace plivor::themes
