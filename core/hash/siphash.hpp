// SipHash-1-3 (one compression round per 8-byte block, three finalisation rounds), 64-bit
// output. Used with the all-zero key for the configuration text hash, plugin-tree fingerprints and
// shortcut ids; those values only have to agree within this program, never across versions of
// another one. Not thread-safe per object; separate objects may be used on any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace plivor::hash {

class SipHasher13 {
 public:
  explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);

  void write(std::span<const std::uint8_t> bytes);
  void write(std::string_view bytes);
  void write_u8(std::uint8_t value);
  void write_u64_le(std::uint64_t value);

  // The hash of every byte written so far; the hasher can keep taking bytes afterwards.
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t block);

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;   // bytes not yet forming a full block, little-endian
  std::size_t tail_len_ = 0;
  std::uint64_t length_ = 0;  // total bytes written
};

// The hash of a text as the program hashes strings: its bytes, then one byte 0xFF, zero key.
std::uint64_t hash_text(std::string_view text);

// 16 lower-case hexadecimal digits, zero-padded.
std::string to_hex16(std::uint64_t value);

}  // namespace plivor::hash
