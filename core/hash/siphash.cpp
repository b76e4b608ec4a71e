/*
 * Computes a keyed 64-bit hash over bytes that may arrive in pieces of any size. The write
 * functions pack bytes into blocks for compress, which mixes them into four state words, and
 * finish works on copies of those words.
 */
#include "core/hash/siphash.hpp"

#include <bit>
#include <cstdio>

namespace plivor::hash {
namespace {

inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = std::rotl(v1, 13);
  v1 ^= v0;
  v0 = std::rotl(v0, 32);
  v2 += v3;
  v3 = std::rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = std::rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = std::rotl(v1, 17);
  v1 ^= v2;
  v2 = std::rotl(v2, 32);
}

}  // namespace

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

void SipHasher13::compress(std::uint64_t block) {
  v3_ ^= block;
  sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= block;
}

// How the input is split does not change the hash. Writing 10 bytes to a new hasher compresses
// bytes 0 to 7 and keeps two in tail_, so the next byte goes in at shift 16.
void SipHasher13::write(std::span<const std::uint8_t> bytes) {
  length_ += bytes.size();
  std::size_t i = 0;
  // Tops up the tail of an earlier write first. Afterwards either the tail is empty or the input
  // is used up, so the block loop starts on a block boundary.
  while (tail_len_ != 0 && i < bytes.size()) {
    tail_ |= static_cast<std::uint64_t>(bytes[i++]) << (8 * tail_len_);
    if (++tail_len_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_len_ = 0;
    }
  }
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t block = 0;
    for (std::size_t b = 0; b < 8; ++b) block |= static_cast<std::uint64_t>(bytes[i + b]) << (8 * b);
    compress(block);
  }
  for (; i < bytes.size(); ++i) tail_ |= static_cast<std::uint64_t>(bytes[i]) << (8 * tail_len_++);
}

void SipHasher13::write(std::string_view bytes) {
  write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void SipHasher13::write_u8(std::uint8_t value) { write(std::span(&value, 1)); }

void SipHasher13::write_u64_le(std::uint64_t value) {
  std::uint8_t bytes[8];
  // Shifting byte by byte gives the same order on every host.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  write(std::span<const std::uint8_t>(bytes, 8));
}

std::uint64_t SipHasher13::finish() const {
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  // The tail holds at most seven bytes, so the top byte is free for the length modulo 256: 10
  // bytes put 0x0A there.
  const std::uint64_t last = (length_ & 0xff) << 56 | tail_;
  v3 ^= last;
  sip_round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t hash_text(std::string_view text) {
  SipHasher13 hasher;
  hasher.write(text);
  hasher.write_u8(0xff);
  return hasher.finish();
}

std::string to_hex16(std::uint64_t value) {
  // 16 digits and the closing null.
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(value));
  return buffer;
}

}  // namespace plivor::hash
