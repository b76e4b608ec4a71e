/*
 * Draws random bytes with libsodium, encodes them as text that can stand in a URL path unescaped,
 * and wipes the raw bytes.
 */
#include "core/embed/path_token.hpp"

#include <sodium.h>

#include <array>

namespace plivor::embed {

std::expected<std::string, std::string> make_path_token() {
  if (sodium_init() < 0) return std::unexpected("the random source of libsodium cannot be initialised");
  std::array<unsigned char, kTokenBytes> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string token(sodium_base64_ENCODED_LEN(kTokenBytes, variant), '\0');
  sodium_bin2base64(token.data(), token.size(), bytes.data(), bytes.size(), variant);
  // The encoded length counts the terminating NUL: 33 for 24 bytes, cut to 32 here.
  token.resize(token.find('\0'));
  sodium_memzero(bytes.data(), bytes.size());
  return token;
}

}  // namespace plivor::embed
