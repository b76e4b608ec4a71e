/*
 * Exercises embed_page without a socket: an expected host, a header map and a query go in, and the
 * status, headers and body of the answer are checked. Query cases go through page_for, which sends
 * the matching host so that only the query can cause a refusal, while the host cases call
 * embed_page themselves. Attribute values are cut out of the page still HTML-escaped, so the
 * expected strings are written escaped.
 */
#include "core/embed/embed_page.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/form_urlencoded.hpp"

namespace plivor::embed {
namespace {

// Encodes the pairs, so cases can be written as decoded values; ReadsTheQueryAsFormData writes raw
// queries instead.
std::string form(const std::vector<std::pair<std::string, std::string>>& pairs) {
  return text::serialize_form_urlencoded(pairs);
}

namespace http = boost::beast::http;

constexpr std::string_view kHost = "127.0.0.1:40123";

http::fields with_host(std::string_view host) {
  http::fields f;
  f.set(http::field::host, host);
  return f;
}

Response page_for(std::optional<std::string_view> query) { return embed_page(std::string(kHost), with_host(kHost), query); }

std::vector<std::string> header_names(const Response& r) {
  std::vector<std::string> names;
  for (const auto& f : r) names.emplace_back(f.name_string());
  return names;
}

// Compared as a whole vector, so a header that is missing, added, reordered or spelled in another
// case fails the test.
const std::vector<std::string> kSecurity = {"content-security-policy", "referrer-policy", "x-content-type-options",
                                            "cache-control"};

// A refusal still carries the security headers, but no content type, since the list must match
// exactly.
void expect_bare_400(const Response& r, const std::string& why) {
  EXPECT_EQ(r.result(), http::status::bad_request) << why;
  EXPECT_TRUE(r.body().empty()) << why;
  EXPECT_EQ(header_names(r), kSecurity) << why;
}

// The src attribute the page carries, or "" for a refusal.
std::string frame_src(const Response& r) {
  const std::string& body = r.body();
  const auto start = body.find("<iframe src=\"");
  if (r.result() != http::status::ok || start == std::string::npos) return "";
  // 13 is the length of the searched text. The value ends at the next raw quote, which cannot come
  // from the value itself because quotes in it are escaped.
  const auto from = start + 13;
  return body.substr(from, body.find('"', from) - from);
}

std::string frame_title(const Response& r) {
  const std::string& body = r.body();
  const auto start = body.find("\" title=\"");
  if (start == std::string::npos) return "";
  // 9 is the length of the searched text, which begins with the closing quote of the attribute
  // before.
  const auto from = start + 9;
  return body.substr(from, body.find('"', from) - from);
}

TEST(EmbedPage, AnswersTheExactPageWithItsHeaders) {
  // The inputs make one page show several steps: the ampersand in the source is escaped, and the
  // title loses its outer spaces and has its quotes escaped.
  const auto r = page_for(form({{"src", "https://player.example/embed/1?a=1&b=2"}, {"title", " A \"clip\" "}}));
  ASSERT_EQ(r.result(), http::status::ok);
  std::vector<std::string> names = {"content-type"};
  names.insert(names.end(), kSecurity.begin(), kSecurity.end());
  EXPECT_EQ(header_names(r), names);
  EXPECT_EQ(r[http::field::content_type], "text/html; charset=utf-8");
  EXPECT_EQ(r["content-security-policy"],
            "default-src 'none'; script-src 'none'; style-src 'unsafe-inline'; frame-src https:; object-src 'none'; "
            "base-uri 'none'; form-action 'none'");
  EXPECT_EQ(r["referrer-policy"], "strict-origin-when-cross-origin");
  EXPECT_EQ(r["x-content-type-options"], "nosniff");
  EXPECT_EQ(r["cache-control"], "no-store");
  EXPECT_EQ(r.body(),
            "<!doctype html>\n"
            "<html><head><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"strict-origin-when-cross-origin\">"
            "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><style>html,body,iframe{box-sizing:"
            "border-box;width:100%;height:100%}html,body{margin:0;overflow:hidden;background:transparent}iframe{display:"
            "block;border:0}</style></head>\n"
            "<body><iframe src=\"https://player.example/embed/1?a=1&amp;b=2\" title=\"A &quot;clip&quot;\" "
            "allow=\"autoplay; encrypted-media; fullscreen; picture-in-picture\" allowfullscreen "
            "referrerpolicy=\"strict-origin-when-cross-origin\" sandbox=\"allow-same-origin allow-scripts\">"
            "</iframe></body></html>");
}

TEST(EmbedPage, RefusesAForeignOrMalformedHost) {
  // This query is accepted with the right host, so each 400 below is due to the host. Ports 4012
  // and 401234 catch a comparison that stops at a common prefix.
  const std::string query = form({{"src", "https://p.example/"}, {"title", "t"}});
  // (Surrounding spaces and tabs are optional white space of HTTP: the header map never holds them.)
  for (std::string host : {"localhost:40123", "127.0.0.1", "127.0.0.1:4012", "127.0.0.1:401234", "127.0.0.1:40123\xc3\xa9",
                           "127.0.0.1:40123\x7f", "127.0.0.1: 40123", "LOCALHOST:40123", ""}) {
    expect_bare_400(embed_page(std::string(kHost), with_host(host), query), "host " + host);
  }
  expect_bare_400(embed_page(std::string(kHost), http::fields{}, query), "no host");
  // Only the first host header counts.
  http::fields two;
  // insert keeps both fields where set would leave one. The matching host comes second, so a check
  // that accepted any match would fail here.
  two.insert(http::field::host, "localhost:40123");
  two.insert(http::field::host, kHost);
  expect_bare_400(embed_page(std::string(kHost), two, query), "two hosts");
}

TEST(EmbedPage, ChecksTheTitle) {
  const std::string src = "https://p.example/";
  const std::string bmp512(512, 'x');
  std::string astral300;
  // Each of these characters takes two UTF-16 code units, so 300 of them make 600 and exceed 512,
  // although a count of characters would let them through.
  for (int i = 0; i < 300; ++i) astral300 += "\U0001F600";
  // The title the page shows, or "" for a refusal.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {bmp512, bmp512},
      {" \t" + bmp512 + "\u3000\n", bmp512},  // White_Space around it neither counts nor shows
      {bmp512 + "x", ""},
      {std::string(511, 'x') + "\U0001F600", ""},  // 513 code units
      {std::string(510, 'x') + "\U0001F600", std::string(510, 'x') + "\U0001F600"},
      {astral300, ""},
      {" \t ", ""},
      {"\u00a0\u2028", ""},
      {"", ""},
  };
  for (const auto& [title, want] : cases) {
    const auto r = page_for(form({{"src", src}, {"title", title}}));
    // The status is checked besides the title, because frame_title also gives an empty string for
    // a page that merely lacks the attribute.
    EXPECT_EQ(r.result() == http::status::ok, !want.empty()) << title.size();
    EXPECT_EQ(frame_title(r), want) << title.size();
  }
  expect_bare_400(page_for(form({{"src", src}})), "no title");
  expect_bare_400(page_for(std::nullopt), "no query");
  expect_bare_400(page_for(""), "empty query");
}

// The accepted rows pin the normalisation: scheme and host in lower case, port 443 dropped but
// 8443 kept, a space encoded, an empty user removed. A user or a password that is not empty is
// refused. The apostrophe passes the URL reader unchanged and is left to the HTML escaping.
TEST(EmbedPage, ChecksAndNormalisesTheSource) {
  // "" stands for a refusal.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://Player.Example:443/v?x=1&y=2", "https://player.example/v?x=1&amp;y=2"},
      {"HTTPS://P.EXAMPLE/a b", "https://p.example/a%20b"},
      {"https://p.example/\"<>'", "https://p.example/%22%3C%3E&#39;"},
      {"https://@p.example/", "https://p.example/"},
      {"https://p.example:8443", "https://p.example:8443/"},
      {"http://p.example/", ""},
      {"data:text/html,x", ""},
      {"file:///etc/passwd", ""},
      {"javascript:alert(1)", ""},
      {"https://user@p.example/", ""},
      {"https://:pw@p.example/", ""},
      {"https://u:pw@p.example/", ""},
      {"/relative/path", ""},
      {"p.example/x", ""},
      {"https://", ""},
      {"https://a b/", ""},
  };
  for (const auto& [src, want] : cases) {
    EXPECT_EQ(frame_src(page_for(form({{"src", src}, {"title", "t"}}))), want) << src;
  }
  expect_bare_400(page_for(form({{"title", "t"}})), "no src");
}

TEST(EmbedPage, LimitsTheNormalisedSourceLength) {
  const std::string head = "https://p.example/";
  // units is the length of the whole URL: for 8192, the 18 characters of head and 8174 letters
  // that normalisation leaves alone.
  const auto with_path = [&](std::size_t units) { return head + std::string(units - head.size(), 'a'); };
  EXPECT_EQ(page_for(form({{"src", with_path(8192)}, {"title", "t"}})).result(), http::status::ok);
  EXPECT_EQ(page_for(form({{"src", with_path(8193)}, {"title", "t"}})).result(), http::status::bad_request);
  // Counted after normalisation: 2800 spaces are 8400 units once percent-encoded.
  EXPECT_EQ(page_for(form({{"src", head + std::string(2800, ' ') + "x"}, {"title", "t"}})).result(),
            http::status::bad_request);
  // 8100 characters as typed, accepted.
  EXPECT_EQ(page_for(form({{"src", with_path(8100)}, {"title", "t"}})).result(), http::status::ok);
}

// A first src that is refused is not rescued by a valid second one. Names are case-sensitive, a
// name without "=" has an empty value, and empty pairs between ampersands are skipped.
TEST(EmbedPage, ReadsTheQueryAsFormData) {
  // The first src and the first title win, in any order; "+" is a space, "%26" an "&".
  const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> cases = {
      {"title=a+b%26c&src=https%3A%2F%2Fp.example%2F", {"https://p.example/", "a b&amp;c"}},
      {"src=https://p.example/1&src=https://p.example/2&title=x", {"https://p.example/1", "x"}},
      {"src=http://p.example/&src=https://p.example/&title=x", {"", ""}},
      {"title=first&title=second&src=https://p.example/", {"https://p.example/", "first"}},
      {"&&other=1&src=https://p.example/&&title=%3C%27%3E", {"https://p.example/", "&lt;&#39;&gt;"}},
      {"src&title=x", {"", ""}},
      {"SRC=https://p.example/&title=x", {"", ""}},
  };
  for (const auto& [query, want] : cases) {
    const auto r = page_for(query);
    EXPECT_EQ(frame_src(r), want.first) << query;
    if (!want.first.empty()) {
      EXPECT_EQ(frame_title(r), want.second) << query;
    }
  }
}

TEST(EscapeHtml, ReplacesTheFiveCharacters) {
  // The input starts with an ampersand that is already escaped, and it is escaped again: existing
  // entities get no special treatment. The accented letter stays as it is.
  EXPECT_EQ(escape_html("&amp; \"q\" 'a' <b> \u00e9"), "&amp;amp; &quot;q&quot; &#39;a&#39; &lt;b&gt; \u00e9");
}

TEST(SecurityHeaders, ReplaceEarlierValues) {
  Response r;
  r.set("cache-control", "max-age=60");
  r.set("x-other", "1");
  embed_security_headers(r);
  EXPECT_EQ(r["cache-control"], "no-store");
  // Reading the field by name shows only its first value; the count proves that the old one was
  // replaced and not joined by a second.
  EXPECT_EQ(std::distance(r.equal_range("cache-control").first, r.equal_range("cache-control").second), 1);
}

}  // namespace
}  // namespace plivor::embed
