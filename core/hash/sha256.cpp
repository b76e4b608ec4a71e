#include "core/hash/sha256.hpp"

#include <sodium.h>

#include "core/hash/digest_stream.hpp"

namespace plivor::hash {

std::string sha256_hex(std::string_view bytes) {
  Sha256Stream stream;
  stream.update(bytes);
  return stream.finish_hex();
}

// libsodium's SHA-256 needs no set-up: OpenSSL's digests start its provider machinery and read
// its configuration file at the first use, which the monitor id at every start would pay for.
struct Sha256Stream::Context {
  crypto_hash_sha256_state state;
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) { crypto_hash_sha256_init(&context_->state); }

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::string_view bytes) {
  crypto_hash_sha256_update(&context_->state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string Sha256Stream::finish_hex() {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&context_->state, digest);
  return detail::to_hex(digest);
}

}  // namespace plivor::hash
