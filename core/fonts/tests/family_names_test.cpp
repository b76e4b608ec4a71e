#include "core/fonts/family_names.hpp"

#include <gtest/gtest.h>

namespace plivor::fonts {
namespace {

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {" Segoe UI ", "Segoe UI"},
      {"\t\n\r\v\f x", "x"},
      {"\xC2\xA0" "Noto\xE3\x80\x80", "Noto"},    // U+00A0, U+3000
      {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},  // U+200B is not White_Space
      {"a  b", "a  b"},
      {"   ", ""},
      {"\xFF ", "\xFF"},  // invalid bytes are text
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_white_space(in), out) << in;
}

TEST(LowerCaseFull, UsesTheFullMapping) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Cascadia CODE", "cascadia code"},
      {"\xC3\x89vian", "\xC3\xA9vian"},              // É
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},       // İ becomes i and a combining dot
      {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82"},      // ΟΣ: final sigma
      {"\xCE\xA3\xCE\x9F", "\xCF\x83\xCE\xBF"},      // ΣΟ
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(lower_case_full(in), out) << in;
}

}  // namespace
}  // namespace plivor::fonts
