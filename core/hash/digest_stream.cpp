/*
 * Computes SHA-1 through OpenSSL's EVP interface and turns raw digest bytes into hex text. The
 * constructor starts the digest, update feeds it and finish ends it, with the state held in one
 * Context that also owns the OpenSSL handle. An OpenSSL call that fails ends in the same
 * exception.
 */
#include "core/hash/digest_stream.hpp"

#include <stdexcept>

#include <openssl/evp.h>

namespace plivor::hash::detail {

namespace {

[[noreturn]] void unavailable() { throw std::runtime_error("SHA-1 is not available from OpenSSL"); }

}  // namespace

struct DigestStream::Context {
  EVP_MD_CTX* ctx = nullptr;
  ~Context() { EVP_MD_CTX_free(ctx); }
};

DigestStream::DigestStream() : context_(std::make_unique<Context>()) {
  context_->ctx = EVP_MD_CTX_new();
  // If this throws, ~DigestStream does not run, but the finished context_ member is still
  // destroyed and frees the handle.
  if (context_->ctx == nullptr || EVP_DigestInit_ex(context_->ctx, EVP_sha1(), nullptr) != 1) unavailable();
}

// Defined here because unique_ptr needs the complete Context to delete it.
DigestStream::~DigestStream() = default;

void DigestStream::update(std::string_view bytes) {
  if (EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size()) != 1) unavailable();
}

std::vector<unsigned char> DigestStream::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_->ctx, digest, &length) != 1) unavailable();
  return {digest, digest + length};
}

std::string to_hex(std::span<const unsigned char> bytes) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  for (const unsigned char b : bytes) {
    // High half first: 0xA9 becomes 'a', then '9'.
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 0xF]);
  }
  return out;
}

}  // namespace plivor::hash::detail
