/*
 * Checks SHA-1 against known digests, and that feeding a text in pieces, an empty one included,
 * gives the same result.
 */
#include "core/hash/sha1.hpp"

#include <gtest/gtest.h>

namespace plivor::hash {
namespace {

TEST(Sha1, KnownDigestsWholeAndInPieces) {
  EXPECT_EQ(detail::to_hex(sha1("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(detail::to_hex(sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  Sha1Stream pieces;
  for (std::string_view piece : {"a", "", "bc"}) pieces.update(piece);
  EXPECT_EQ(pieces.finish(), sha1("abc"));
}

}  // namespace
}  // namespace plivor::hash
