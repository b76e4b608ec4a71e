/*
 * Checks how the Markdown of a store entry's README becomes HTML. readme_context turns an entry's
 * repository, commit and path into a base, and render_readme_html resolves relative links and
 * images against that base while it renders. The tests are tables of input and exact output, so
 * even a change in attribute order or escaping shows up as a failure.
 */
#include "core/store/readme_html.hpp"

#include <gtest/gtest.h>

namespace plivor::store {
namespace {

// Ends in a space because the cases append the src attribute directly.
constexpr std::string_view img = R"(<img loading="lazy" decoding="async" referrerpolicy="no-referrer" )";

// The values are positional: repository URL, owner and name, commit, directory prefix. They
// reappear in the expected links as /o/r/blob/C/plugins/clock/.
ReadmeContext clock() { return {"https://github.com/o/r", "o/r", "C", "plugins/clock/"}; }

TEST(ReadmeContext, DirectoryFromThePath) {
  StoreEntry entry;
  // Surplus slashes must go from the URL's end and from both ends of the name, or the links built
  // from them would hold double slashes.
  entry.repo.url = "https://github.com/o/r//";
  entry.repo.name_with_owner = "/o/r/";
  entry.commit = "C";
  // A path ending in .json is a file, so its parent is the prefix: themes/dark.json gives themes/,
  // and dark.json gives the empty prefix of the repository root. Other paths are folders and gain
  // a closing slash. The suffix is matched by case, so x/Dark.JSON counts as a folder.
  const struct {
    std::string path, prefix;
  } cases[] = {{"/plugins/clock/", "plugins/clock/"}, {"themes/dark.json", "themes/"}, {"dark.json", ""},
               {".", ""},                             {"", ""},                        {"x/Dark.JSON", "x/Dark.JSON/"}};
  for (const auto& c : cases) {
    entry.path = c.path;
    const ReadmeContext context = readme_context(entry);
    EXPECT_EQ(context.dir_prefix, c.prefix) << c.path;
    EXPECT_EQ(context.repo_url, "https://github.com/o/r");
    EXPECT_EQ(context.name_with_owner, "o/r");
  }
}

TEST(ReadmeHtml, LinksBecomeAbsoluteOrLoseTheirAnchor) {
  // A relative target resolves in the entry's folder, one with a leading slash at the repository
  // root. A parent step costs the link its anchor even when it is percent-encoded or would stay
  // inside the repository, as docs/../x.md does. The scheme is matched without regard to case but
  // written as it came, and bare URLs in text are not turned into links.
  const struct {
    std::string markdown, html;
  } cases[] = {
      {"[a](docs/setup.md#install)", R"(<p><a href="https://github.com/o/r/blob/C/plugins/clock/docs/setup.md#install">a</a></p>)"},
      {"[a](./docs/setup.md#install)", R"(<p><a href="https://github.com/o/r/blob/C/plugins/clock/docs/setup.md#install">a</a></p>)"},
      {"[a](/docs/setup.md)", R"(<p><a href="https://github.com/o/r/blob/C/docs/setup.md">a</a></p>)"},
      {"[a](#install)", "<p>a</p>"},
      {"[a](../LICENSE)", "<p>a</p>"},
      {"[a](docs/../x.md)", "<p>a</p>"},
      {"[a](docs/%2e%2e/x.md)", "<p>a</p>"},
      {"[a](//evil.example/x)", "<p>a</p>"},
      {"[a](javascript:alert(1))", "<p>a</p>"},
      {"[a](ftp://x.example/f)", "<p>a</p>"},
      {"[a](HTTPS://x.example/A \"t\")", R"(<p><a href="HTTPS://x.example/A" title="t">a</a></p>)"},
      {"[a](mailto:me@x.example)", R"(<p><a href="mailto:me@x.example">a</a></p>)"},
      {"<me@x.example>", R"(<p><a href="mailto:me@x.example">me@x.example</a></p>)"},
      {"<https://x.example/>", R"(<p><a href="https://x.example/">https://x.example/</a></p>)"},
      {"see https://x.example/ and www.x.example", "<p>see https://x.example/ and www.x.example</p>"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_readme_html(c.markdown, clock()), c.html + "\n") << c.markdown;
}

TEST(ReadmeHtml, ImagesOnlyFromGithubHostsAndAlwaysLazy) {
  const std::string raw = "https://raw.githubusercontent.com/o/r/C/";
  // A refused image falls back to a link with its alt text, as plain http and the port 8443 show.
  // Inside another link only the alt text is left, because HTML anchors cannot nest. A data URL
  // gives no link either, so just the text d remains.
  const struct {
    std::string markdown, html;
  } cases[] = {
      {"![shot](shot.png)", "<p>" + std::string(img) + "src=\"" + raw + "plugins/clock/shot.png\" alt=\"shot\" /></p>"},
      {"![s](https://github.com/o/r/raw/x.png \"t\")",
       "<p>" + std::string(img) + R"(src="https://github.com/o/r/raw/x.png" alt="s" title="t" /></p>)"},
      {"![s](https://a.githubusercontent.com/x.png)",
       "<p>" + std::string(img) + R"(src="https://a.githubusercontent.com/x.png" alt="s" /></p>)"},
      {"![s *b*](http://github.com/x.png)", R"(<p><a href="http://github.com/x.png">s <em>b</em></a></p>)"},
      {"![s](https://github.com:8443/x.png)", R"(<p><a href="https://github.com:8443/x.png">s</a></p>)"},
      {"[![badge](https://img.example/b.svg)](https://ci.example/)", R"(<p><a href="https://ci.example/">badge</a></p>)"},
      {"![d](data:image/png;base64,AAAA)", "<p>d</p>"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_readme_html(c.markdown, clock()), c.html + "\n") << c.markdown;

  // A theme's images resolve beside its file.
  const ReadmeContext theme{"https://github.com/o/t", "o/t", "C", "themes/"};
  EXPECT_NE(render_readme_html("![s](shot.png)", theme).find("https://raw.githubusercontent.com/o/t/C/themes/shot.png"),
            std::string::npos);
  // Empty input gives no output at all, not even the newline that ends the other results.
  EXPECT_EQ(render_readme_html("", clock()), "");
}

TEST(ReadmeHtml, RawHtmlIsLeftOutAndExtensionsAreOn) {
  // Inline tags vanish but the text between them stays, so bold survives; an HTML block goes with
  // its contents, script text included. The blank line after [!NOTE] ends that quote, which leaves
  // an empty alert and a separate plain quote. Only the first word of a fence's info string names
  // the language: py run gives language-py. The heading shows that quotes, dashes and dots are not
  // made typographic.
  const struct {
    std::string markdown, html;
  } cases[] = {
      {"a <b>bold</b> c <!-- x --> <img src=x>", "<p>a bold c  </p>"},
      {"<div>\n<script>alert(1)</script>\n</div>\n\nafter", "<p>after</p>"},
      {"~~gone~~", "<p><del>gone</del></p>"},
      {"- [x] done\n- [ ] open",
       "<ul>\n<li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> done\n</li>\n"
       "<li><input type=\"checkbox\" disabled=\"\" /> open\n</li>\n</ul>"},
      {"|a|b|\n|:-|-:|\n|1|2|",
       "<table>\n<thead>\n<tr>\n<th style=\"text-align: left\">a</th>\n<th style=\"text-align: right\">b</th>\n</tr>\n"
       "</thead>\n<tbody>\n<tr>\n<td style=\"text-align: left\">1</td>\n<td style=\"text-align: right\">2</td>\n</tr>\n"
       "</tbody>\n</table>"},
      {"> [!WARNING]\n> careful", "<blockquote class=\"markdown-alert-warning\">\n<p>careful</p>\n</blockquote>"},
      {"> [!NOTE]\n\n> plain", "<blockquote class=\"markdown-alert-note\">\n</blockquote>\n<blockquote>\n<p>plain</p>\n</blockquote>"},
      {"Hi[^n]\n\n[^n]: There",
       "<p>Hi<sup class=\"footnote-reference\"><a href=\"#fn-1\">1</a></sup></p>\n"
       "<div class=\"footnote-definition\" id=\"fn-1\"><sup class=\"footnote-definition-label\">1</sup>\n<p>There</p>\n</div>"},
      {"```py run\nx < 1\n```", "<pre><code class=\"language-py\">x &lt; 1\n</code></pre>"},
      {"# T \"q\" & 'a' -- ...", "<h1>T &quot;q&quot; &amp; 'a' -- ...</h1>"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_readme_html(c.markdown, clock()), c.html + "\n") << c.markdown;
}

}  // namespace
}  // namespace plivor::store
