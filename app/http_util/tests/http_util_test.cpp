/*
 * Checks the pure helpers for responses and the text of nested errors, with tables of inputs and
 * no server or client. Headers are built by hand, so each row reaches content_type_is exactly as
 * written. Reading a body is not exercised here.
 */
#include "app/http_util/http_util.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace plivor::app::http_util {
namespace {

TEST(ContentTypeIs, ComparesTheMediaTypeAlone) {
  struct Case {
    const char* value;  // nullptr: no header
    const char* expected;
    bool result;
  };
  const Case cases[] = {
      {"text/css", "text/css", true},
      {"text/css; charset=utf-8", "text/css", true},
      {"  TEXT/CSS  ;charset=utf-8", "text/css", true},
      {"text/css\t", "text/css", true},
      {"text/plain", "text/css", false},
      {"text/cssx", "text/css", false},
      {"", "text/css", false},
      {nullptr, "text/css", false},
      {"text/css; charset=\xC3\xA9", "text/css", false},  // not visible ASCII
      {"text/css\x01", "text/css", false},
      {"application/octet-stream", "application/octet-stream", true},
  };
  for (const Case& c : cases) {
    Headers headers{{"X-Other", "1"}};
    // The odd case of the name shows that the lookup ignores case. A null value leaves only
    // X-Other, which is the missing header, while "" is a header that is present but empty.
    if (c.value != nullptr) headers.push_back({"content-Type", c.value});
    EXPECT_EQ(content_type_is(headers, c.expected), c.result) << (c.value ? c.value : "(none)");
  }
}

TEST(ContentTypeIs, ReadsTheFirstHeaderOfTheName) {
  // The second header would match, so a false result proves that later duplicates are not
  // consulted.
  const Headers headers{{"Content-Type", "text/plain"}, {"Content-Type", "text/css"}};
  EXPECT_FALSE(content_type_is(headers, "text/css"));
}

TEST(StatusText, GivesTheCanonicalPhrase) {
  EXPECT_EQ(status_text(302), "302 Found");
  EXPECT_EQ(status_text(304), "304 Not Modified");
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  // 444 and 499 are names Beast knows but status_text leaves out; 0 and 1000 lie outside the range
  // of status codes and still give text instead of failing.
  const std::pair<unsigned, const char*> cases[] = {
      {100, "100 Continue"},
      {203, "203 Non-Authoritative Information"},
      {308, "308 Permanent Redirect"},
      {418, "418 <unknown status code>"},
      {429, "429 Too Many Requests"},
      {444, "444 <unknown status code>"},
      {499, "499 <unknown status code>"},
      {511, "511 Network Authentication Required"},
      {0, "0 <unknown status code>"},
      {1000, "1000 <unknown status code>"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(status_text(status), text) << status;
}

TEST(ErrorChain, JoinsCausesInOrder) {
  const ErrorChain inner("cannot read font file", "connection reset");
  // The inner chain already holds two parts, and wrapping it puts the new text in front: three
  // parts, joined by ": ".
  EXPECT_EQ(ErrorChain("outer", inner).text(), "outer: cannot read font file: connection reset");
  EXPECT_EQ(ErrorChain("alone").text(), "alone");
}

}  // namespace
}  // namespace plivor::app::http_util
