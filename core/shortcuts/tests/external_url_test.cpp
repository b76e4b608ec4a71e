/*
 * Checks the rule set that decides whether an address may be opened outside the program. The
 * validator returns nothing for an accepted address and a Refused error for the others, so the
 * table pairs each address with the cause it must give, or with none. A last check covers the full
 * message built around that cause.
 */
#include "core/shortcuts/external_url.hpp"

#include <gtest/gtest.h>

namespace plivor::shortcuts {
namespace {

// These texts are compared whole with the cause, so a reworded message in the validator fails
// here.
constexpr std::string_view too_long = "URL is longer than 2048 characters";
constexpr std::string_view space = "URL contains whitespace or control characters";
constexpr std::string_view scheme = "only http:// and https:// URLs open externally";
constexpr std::string_view no_host = "URL has no host";
constexpr std::string_view backslash = "URL host contains a backslash";

// The string constructor can repeat only a single char; this repeats a sequence of several bytes,
// such as one UTF-8 character.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The rules run in order: each case breaks the rule it names and, where it can, a later one too.
TEST(ValidateExternalUrl, FiveRulesInOrder) {
  const std::string at_limit = "https://a/" + std::string(2048 - 10, 'x');
  struct Case {
    std::string url;
    std::optional<std::string_view> reason;  // none: accepted
  };
  const Case cases[] = {
      {at_limit, std::nullopt},
      {at_limit + "x", too_long},
      {"https://a/" + repeat("\xC3\xA9", 1100), too_long},  // 1100 characters, 2210 bytes
      {"ftp:// " + std::string(2100, 'x'), too_long},
      {"https://a/ b", space},
      {"https://a/\n", space},
      {"https://a/\tb", space},
      {"https://a/\xC2\xA0", space},
      {"https://a/\xE2\x80\xA8", space},
      {"https://a/\xE3\x80\x80", space},
      {"https://a/\x7F", space},
      {"https://a/\xC2\x85", space},
      {"https://a/\xFF", space},
      {"ftp\\ x", space},
      {"", scheme},
      {"ftp://a.example/", scheme},
      {"mailto:a@b", scheme},
      {"file:///etc/passwd", scheme},
      {"javascript:alert(1)", scheme},
      {"/relative", scheme},
      {"#top", scheme},
      {"https:/a", scheme},
      {"https://", no_host},
      {"http://", no_host},
      {"https:///a", no_host},
      {"https://?q", no_host},
      {"https://#f", no_host},
      {"https://a\\b/", backslash},
      {"https://a\\b", backslash},
      {"https://a/b\\c", std::nullopt},
      {"HTTPS://A.EXAMPLE/Path", std::nullopt},
      {"http://user:pw@a.example:8080/x?y#z", std::nullopt},
      {"https://a/$(touch${IFS}pwned)", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto refused = validate_external_url(c.url);
    if (!c.reason) {
      // The streamed text is evaluated only when the expectation fails, so refused is not read
      // while it is empty.
      EXPECT_FALSE(refused.has_value()) << c.url << ": " << refused->text();
      continue;
    }
    // Stops the test here, because the lines below read the error.
    ASSERT_TRUE(refused.has_value()) << c.url;
    EXPECT_EQ(refused->kind, ShortcutError::Kind::Refused);
    EXPECT_EQ(refused->cause, *c.reason) << c.url;
  }
  EXPECT_EQ(validate_external_url("ftp://a")->text(), "refusing to open \"ftp://a\": only http:// and https:// URLs open externally");
}

}  // namespace
}  // namespace plivor::shortcuts
