/*
 * Checks the one-call and the streamed SHA-256 against known digests and against each other,
 * including empty input and uneven pieces.
 */
#include "core/hash/sha256.hpp"

#include <string>

#include <gtest/gtest.h>

namespace plivor::hash {
namespace {

TEST(Sha256, KnownDigestsInLowerCase) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The explicit length keeps the leading null byte; without it the view would be empty.
  EXPECT_EQ(sha256_hex(std::string_view("\0x", 2)).size(), 64u);
}

}  // namespace
}  // namespace plivor::hash

namespace plivor::hash {
namespace {

TEST(Sha256, StreamMatchesTheWholeDigestWhateverThePieces) {
  Sha256Stream empty;
  EXPECT_EQ(empty.finish_hex(), sha256_hex(""));
  Sha256Stream pieces;
  for (std::string_view piece : {"a", "", "bc"}) pieces.update(piece);
  EXPECT_EQ(pieces.finish_hex(), sha256_hex("abc"));
  // A million 'a' in pieces that straddle the 64-byte blocks.
  Sha256Stream million;
  const std::string chunk(997, 'a');
  std::size_t fed = 0;
  for (; fed + chunk.size() <= 1'000'000; fed += chunk.size()) million.update(chunk);
  // 1003 chunks of 997 bytes make 999,991, so this last piece holds 9 bytes.
  million.update(std::string(1'000'000 - fed, 'a'));
  EXPECT_EQ(million.finish_hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace plivor::hash
