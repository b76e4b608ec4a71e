/*
 * Feeds Markdown samples to the renderer and looks for fragments of the resulting HTML, so the
 * exact layout around them may change. The samples cover which links survive, what is dropped and
 * which extensions are on.
 */
#include "core/legal/render.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace plivor::legal {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(RenderLegalMarkdown, KeepsOnlyHttpsLinks) {
  const std::string html = render_legal_markdown(
      "<https://example.org/a> [anchor](#sec) [plain](http://example.org) [mail](mailto:a@b.c) "
      "[rel](docs/x) [bad](https://) [js](javascript:alert(1)) [ok](https://example.org/b)\n");
  EXPECT_THAT(html, HasSubstr("<a href=\"https://example.org/a\">https://example.org/a</a>"));
  EXPECT_THAT(html, HasSubstr("<a href=\"https://example.org/b\">ok</a>"));
  // A rejected link loses its anchor but keeps its text. "bad" has the right scheme and no host,
  // which is not enough.
  for (const char* text : {"anchor", "plain", "mail", "rel", "bad", "js"}) EXPECT_THAT(html, HasSubstr(text));
  std::size_t links = 0;
  // The count catches an unwanted link that the two checks above would not notice.
  for (std::size_t at = html.find("<a "); at != std::string::npos; at = html.find("<a ", at + 1)) ++links;
  EXPECT_EQ(links, 2u) << html;
}

TEST(RenderLegalMarkdown, DropsImagesAndRawHtml) {
  // Inline tags vanish around their text, so "bold" stays, whereas the script block goes together
  // with its content. An image within a link leaves its description as the text of that link.
  const std::string html = render_legal_markdown(
      "![a cat](https://example.org/cat.png) and <b>bold</b> text\n\n<script>alert(1)</script>\n\n"
      "<img src=x onerror=alert(1)>\n\n[![inner](https://e.org/i.png)](https://e.org)\n");
  EXPECT_THAT(html, Not(HasSubstr("<img")));
  EXPECT_THAT(html, Not(HasSubstr("<script")));
  EXPECT_THAT(html, Not(HasSubstr("alert")));
  EXPECT_THAT(html, Not(HasSubstr("<b>")));
  EXPECT_THAT(html, HasSubstr("a cat and bold text"));
  EXPECT_THAT(html, HasSubstr("<a href=\"https://e.org\">inner</a>"));
}

TEST(RenderLegalMarkdown, ExtensionsRenderTheirElements) {
  const std::string html = render_legal_markdown(
      "| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] done\n\n~~gone~~ and a note[^1]\n\n[^1]: The note.\n\n"
      "> [!WARNING]\n> Careful.\n\n\"quotes\" -- dashes\n");
  EXPECT_THAT(html, HasSubstr("<table>"));
  EXPECT_THAT(html, HasSubstr("type=\"checkbox\""));
  EXPECT_THAT(html, HasSubstr("<del>gone</del>"));
  EXPECT_THAT(html, HasSubstr("footnote"));
  EXPECT_THAT(html, HasSubstr("markdown-alert-warning"));
  EXPECT_THAT(html, Not(HasSubstr("[!WARNING]")));
  // Quotes are merely escaped and the two hyphens stay: no typographic replacement takes place.
  EXPECT_THAT(html, HasSubstr("&quot;quotes&quot; -- dashes"));
}

}  // namespace
}  // namespace plivor::legal
