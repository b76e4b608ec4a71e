/*
 * Checks the UTF-8 helpers: validity, repair, the scalar found at an offset and the wording of
 * errors. Repair gives one U+FFFD per bad byte, whereas the error text measures the longest prefix
 * that could begin a character, so the two count the same input differently.
 */
#include "core/text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plivor::text {
namespace {

struct Case {
  std::string bytes;
  bool valid;
  std::string repaired;
};

TEST(Utf8, ValidityAndRepair) {
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"", true, ""},
      {"plain", true, "plain"},
      {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", true, "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xFFz", false, "a" + r + "z"},
      {"\xC0\xAF", false, r + r},                  // overlong slash
      {"\xE0\x80\xAF", false, r + r + r},          // overlong, three bytes
      {"\xED\xA0\x80", false, r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", false, r + r + r + r},  // above U+10FFFF
      {"\xE2\x82", false, r + r},                  // cut short
      {"\xF0\x9F\x98", false, r + r + r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    EXPECT_EQ(repair_utf8(c.bytes), c.repaired) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, SequenceGivesScalar) {
  EXPECT_EQ(utf8_sequence_at("\xE2\x82\xAC", 0).scalar, 0x20ACu);
  EXPECT_EQ(utf8_sequence_at("\xF0\x9F\x98\x80", 0).scalar, 0x1F600u);
  // The offset counts bytes: 1 skips "x" and finds the two-byte sequence C3 A4.
  EXPECT_EQ(utf8_sequence_at("x\xC3\xA4", 1).length, 2u);
  // A lone continuation byte starts no sequence, which shows as length 0.
  EXPECT_EQ(utf8_sequence_at("\x80", 0).length, 0u);
}

TEST(Utf8, ErrorTextSaysWhereAndWhat) {
  // E2 82 before "(" is a two-byte error since both bytes could begin a character, but ED A0 fails
  // after one byte because A0 may not follow ED. Input that ends inside a sequence is called
  // incomplete instead, and valid input gives an empty text.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain \xc3\xa9", ""},
      {"a\xff", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"\xe2\x28\xa1", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"x\xe2\x82(", "invalid utf-8 sequence of 2 bytes from index 1"},
      {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ok\xf0\x9f\x98", "incomplete utf-8 byte sequence from index 2"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(utf8_error_text(bytes), text) << bytes;
}

}  // namespace
}  // namespace plivor::text
