/*
 * Decodes minisign public keys and signature files and checks both signatures a file carries. The
 * text is cut into lines, the base64 lines are decoded to a fixed number of bytes, and those bytes
 * are split by position into algorithm, key id and key or signature. verify runs the whole path,
 * and its order decides which error the caller sees when several apply. Malformed text and failed
 * checks come back as Error values, while a libsodium that cannot start throws instead.
 */
#include "core/minisign/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace plivor::minisign {

namespace {

constexpr std::string_view trusted_prefix = "trusted comment: ";
constexpr std::string_view untrusted_prefix = "untrusted comment:";

// sodium_init returns 1 when the library has already been started, so only a negative result is a
// failure. A throw leaves the once_flag unset, and the next verify tries again.
void init_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  });
}

// Exactly `size` bytes of strict standard base64 (padded, nothing around it).
template <std::size_t size>
std::optional<std::array<std::uint8_t, size>> decode_exact(std::string_view text) {
  // The three spare bytes leave room for one base64 group too many: for size 42, 60 characters can
  // decode to 45 bytes, which fit here and are then refused by the length test. Longer input fails
  // inside the decoder.
  std::array<std::uint8_t, size + 3> buffer{};
  std::size_t length = 0;
  // With no end pointer passed, libsodium fails unless it consumes all the text, so a trailing
  // space or CR is an error.
  if (text.empty() || sodium_base642bin(buffer.data(), buffer.size(), text.data(), text.size(), nullptr, &length,
                                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  if (length != size) return std::nullopt;
  std::array<std::uint8_t, size> out{};
  std::copy_n(buffer.begin(), size, out.begin());
  return out;
}

// Lines split at LF, a CR before the LF dropped; the last line needs no LF.
std::vector<std::string_view> split_lines(std::string_view text, std::size_t wanted) {
  std::vector<std::string_view> lines;
  // An LF at the very end leaves the text empty and adds no line: "a\nb\n" gives two lines, not
  // three. The views point into text, which has to outlive them.
  while (lines.size() < wanted && !text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

bool ed25519_verify(const std::uint8_t* signature, const std::uint8_t* message, std::size_t size,
                    const PublicKey& key) {
  return crypto_sign_verify_detached(signature, message, size, key.key.data()) == 0;
}

}  // namespace

std::string_view message(Error error) {
  switch (error) {
    case Error::invalid_encoding: return "Invalid encoding in minisign data";
    case Error::unsupported_algorithm: return "This signature algorithm is not supported by this implementation";
    case Error::key_mismatch: return "The signature was created with a different key than the one provided";
    case Error::legacy_refused: return "Unexpected signature algorithm";
    case Error::verification_failed: return "The signature verification failed";
  }
  return "The signature verification failed";
}

std::expected<PublicKey, Error> decode_public_key(std::string_view text) {
  std::string_view line = text;
  if (text.find('\n') != std::string_view::npos) {
    const auto lines = split_lines(text, 2);
    if (lines.size() < 2 || !lines[0].starts_with(untrusted_prefix)) return std::unexpected(Error::invalid_encoding);
    line = lines[1];
  }
  const auto bytes = decode_exact<42>(line);
  if (!bytes) return std::unexpected(Error::invalid_encoding);
  if ((*bytes)[0] != 'E' || ((*bytes)[1] != 'd' && (*bytes)[1] != 'D')) return std::unexpected(Error::unsupported_algorithm);
  PublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<Signature, Error> decode_signature(std::string_view text) {
  const auto lines = split_lines(text, 4);
  if (lines.size() < 4) return std::unexpected(Error::invalid_encoding);
  // The 74 bytes are 2 of algorithm, 8 of key id and 64 of signature; the global signature is 64
  // bytes with nothing in front.
  const auto proper = decode_exact<74>(lines[1]);
  const auto global = decode_exact<64>(lines[3]);
  if (!proper || !global || !lines[2].starts_with(trusted_prefix)) return std::unexpected(Error::invalid_encoding);
  Signature out;
  const std::uint8_t a = (*proper)[0], b = (*proper)[1];
  if (a == 'E' && b == 'D') out.algorithm = Algorithm::prehashed;
  else if (a == 'E' && b == 'd') out.algorithm = Algorithm::legacy;
  else return std::unexpected(Error::unsupported_algorithm);
  std::copy_n(proper->begin() + 2, 8, out.key_id.begin());
  std::copy_n(proper->begin() + 10, 64, out.signature.begin());
  out.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  out.global_signature = *global;
  out.untrusted_comment = std::string(lines[0]);
  return out;
}

std::expected<void, Error> verify(std::string_view data, std::string_view signature_text, const PublicKey& key,
                                  Legacy legacy) {
  init_sodium();
  auto signature = decode_signature(signature_text);
  if (!signature) return std::unexpected(signature.error());
  // The key test comes first: a legacy signature of another key reports the other key.
  if (signature->key_id != key.key_id) return std::unexpected(Error::key_mismatch);
  if (signature->algorithm == Algorithm::legacy && legacy == Legacy::refuse)
    return std::unexpected(Error::legacy_refused);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  bool good = false;
  if (signature->algorithm == Algorithm::prehashed) {
    // The digest length is an input to BLAKE2b, so a shorter digest is not a prefix of this one;
    // it has to be 64 bytes to match what was signed.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    static_assert(crypto_generichash_BYTES_MAX == 64);
    crypto_generichash(digest.data(), digest.size(), bytes, data.size(), nullptr, 0);
    good = ed25519_verify(signature->signature.data(), digest.data(), digest.size(), key);
  } else {
    good = ed25519_verify(signature->signature.data(), bytes, data.size(), key);
  }
  if (!good) return std::unexpected(Error::verification_failed);
  // The global signature covers the 64 raw signature bytes followed by the comment text without
  // its prefix, which ties the trusted comment to this one signature.
  std::string covered(reinterpret_cast<const char*>(signature->signature.data()), signature->signature.size());
  covered += signature->trusted_comment;
  if (!ed25519_verify(signature->global_signature.data(), reinterpret_cast<const std::uint8_t*>(covered.data()),
                      covered.size(), key))
    return std::unexpected(Error::verification_failed);
  return {};
}

}  // namespace plivor::minisign
