#include "core/hash/sha256.hpp"

#include <gtest/gtest.h>

namespace plivor::hash {
namespace {

TEST(Sha256, KnownDigestsInLowerCase) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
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
}

}  // namespace
}  // namespace plivor::hash
