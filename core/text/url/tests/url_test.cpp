#include "core/text/url/url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace plivor::text {
namespace {

// The Node comparison (url_node_test.mjs) covers the serialisation; these check the parts the
// callers read and what Node cannot be asked.
TEST(Url, GivesThePartsCallersCheck) {
  auto url = parse_url("HTTPS://User:Pw@Example.COM:443/a/../b?q=1#f");
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "User");
  EXPECT_EQ(url->password, "Pw");
  EXPECT_EQ(url->host, "example.com");
  EXPECT_EQ(url->port, std::nullopt);  // the default port is dropped
  EXPECT_EQ(url->path, (std::vector<std::string>{"b"}));
  EXPECT_EQ(url->query, "q=1");
  EXPECT_EQ(url->fragment, "f");
  EXPECT_TRUE(url->is_special());

  auto other = parse_url("https://h:8443");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->port, 8443);
  EXPECT_EQ(other->query, std::nullopt);
  EXPECT_EQ(other->serialize(), "https://h:8443/");
}

TEST(Url, ReadsBadUtf8AsReplacementCharacters) {
  auto url = parse_url("https://h/a\xff?b\xc3#\xe2\x82");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->serialize(), "https://h/a%EF%BF%BD?b%EF%BF%BD#%EF%BF%BD");
  EXPECT_FALSE(parse_url("https://a\xff.com/"));  // U+FFFD is no valid name character
}

TEST(Url, RefusalsSayWhy) {
  EXPECT_EQ(parse_url("/relative").error(), "relative URL without a base");
  EXPECT_EQ(parse_url("https://h:99999/").error(), "invalid port");
  EXPECT_EQ(parse_url("https://a b/").error(), "invalid host");
  EXPECT_EQ(parse_url("https://[1::2::3]/").error(), "invalid IPv6 address");
  EXPECT_TRUE(parse_url("https://\xe2\x98\x83.net/").error().starts_with("invalid international domain name: "));
}

TEST(Url, LongInputStaysLinear) {
  // A maximal player URL is tens of kilobytes; the reader must not be quadratic in dot segments.
  std::string input = "https://h/";
  for (int i = 0; i < 20000; ++i) input += "a/../";
  auto url = parse_url(input);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->serialize(), "https://h/");
}

}  // namespace
}  // namespace plivor::text
