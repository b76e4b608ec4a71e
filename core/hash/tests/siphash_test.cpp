/*
 * Checks the hasher against fixed reference values, then checks that split writes, the text
 * terminator, hex padding and integer byte order agree with them.
 */
#include "core/hash/siphash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plivor::hash {
namespace {

// Reference values from CPython's string hash (SipHash-1-3, PYTHONHASHSEED=0 gives the zero key).
struct Vector {
  std::string input;
  std::uint64_t expected;
};

// Bytes 0 to n - 1, so the text starts with a null byte. With n = 64 it fills eight blocks exactly
// and leaves no tail.
std::string range_bytes(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(i));
  return s;
}

TEST(SipHash13, MatchesReferenceValues) {
  const std::vector<Vector> vectors = {
      {"a", 0x407448d2b89b1813ULL},
      {"abc", 0xc03bc3a0042630f2ULL},
      {"plivor", 0xac178a8beaf78a9fULL},
      {"hello world\xff", 0x7161eb5598bec7cfULL},
      {range_bytes(64), 0x75e05fd5bbc870c6ULL},
  };
  for (const auto& v : vectors) {
    SipHasher13 whole;
    whole.write(v.input);
    EXPECT_EQ(whole.finish(), v.expected) << v.input.size() << " bytes";
  }
}

TEST(SipHash13, SplitWritesEqualOneWrite) {
  const std::string input = range_bytes(64);
  // Steps of 3 make the first write leave each possible tail length from 0 to 7, which the
  // single-byte writes then complete.
  for (std::size_t cut = 0; cut <= input.size(); cut += 3) {
    SipHasher13 split;
    split.write(std::string_view(input).substr(0, cut));
    for (char c : input.substr(cut)) split.write_u8(static_cast<std::uint8_t>(c));
    EXPECT_EQ(split.finish(), 0x75e05fd5bbc870c6ULL) << "cut at " << cut;
  }
}

TEST(SipHash13, TextHashAppendsTerminator) {
  // Equals the reference vector whose input already ends in 0xFF.
  EXPECT_EQ(hash_text("hello world"), 0x7161eb5598bec7cfULL);
  EXPECT_EQ(to_hex16(0x7161eb5598bec7cfULL), "7161eb5598bec7cf");
  EXPECT_EQ(to_hex16(1), "0000000000000001");
}

TEST(SipHash13, U64IsLittleEndian) {
  SipHasher13 a;
  // The lowest byte, 0x00, is written first, which gives the sequence 0 to 7.
  a.write_u64_le(0x0706050403020100ULL);
  SipHasher13 b;
  b.write(range_bytes(8));
  EXPECT_EQ(a.finish(), b.finish());
}

}  // namespace
}  // namespace plivor::hash
