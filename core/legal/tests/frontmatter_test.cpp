/*
 * Runs the frontmatter parser over a table of small texts, each giving either one error or a title
 * and body, and then pins the wording of the errors. The rows also fix which error wins when
 * several apply.
 */
#include "core/legal/frontmatter.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace plivor::legal {
namespace {

using E = FrontmatterError;

struct Case {
  const char* name;
  std::string_view text;
  // Empty means the text must parse; title and body are compared only then.
  std::optional<E> error;
  std::string_view title = {};
  std::string_view body = {};
};

TEST(Frontmatter, CasesTable) {
  // A missing closing line is reported even when title and date are fine, and a missing title
  // comes before a bad date. The date is checked for its shape alone: 2026-13-40 passes, while
  // 2026-9-11 lacks a digit and fails.
  const Case cases[] = {
      {"empty", "", E::no_opening_delimiter},
      {"blank first line", "\n---\ntitle: T\nupdated: 2026-09-11\n---\n", E::no_opening_delimiter},
      {"byte-order mark", "\xEF\xBB\xBF---\ntitle: T\nupdated: 2026-09-11\n---\n", E::no_opening_delimiter},
      {"title only", "---\ntitle: T\n---\n", E::bad_updated},
      {"updated only", "---\nupdated: 2026-09-11\n---\n", E::no_title},
      {"empty title", "---\ntitle:   \nupdated: 2026-09-11\n---\n", E::no_title},
      {"title checked first", "---\nupdated: bad\n---\n", E::no_title},
      {"short date", "---\ntitle: T\nupdated: 2026-9-11\n---\n", E::bad_updated},
      {"not closed", "---\ntitle: T\nupdated: 2026-09-11\n", E::not_closed},
      {"key case matters", "---\nTitle: T\nupdated: 2026-09-11\n---\n", E::no_title},
      {"out-of-range date passes", "---\ntitle: T\nupdated: 2026-13-40\n---\nB", std::nullopt, "T", "B"},
      {"trailing spaces on opening", "---   \r\ntitle: T\r\nupdated: 2026-09-11\r\n---\r\nbody\r\n", std::nullopt, "T",
       "body\r\n"},
      {"colon in value", "---\ntitle: Terms: short\nupdated: 2026-09-11\n---\n", std::nullopt, "Terms: short", ""},
      {"later key wins, other keys and colonless lines skipped",
       "---\ntitle: A\ndescription: x\nno colon here\ntitle: B\nupdated: 2026-09-11\n---", std::nullopt, "B", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_frontmatter(c.text);
    if (c.error) {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), *c.error);
    } else {
      ASSERT_TRUE(parsed) << frontmatter_error_message(parsed.error());
      EXPECT_EQ(parsed->title, c.title);
      // The body begins right after the closing line and keeps its own line endings, so "body\r\n"
      // comes back unchanged; a closing line at the very end gives an empty body.
      EXPECT_EQ(parsed->body, c.body);
    }
  }
}

TEST(Frontmatter, Messages) {
  EXPECT_EQ(frontmatter_error_message(E::no_opening_delimiter), "the file does not start with a `---` frontmatter block");
  // This wording also reaches the log, where the test for a bad legal text expects it.
  EXPECT_EQ(frontmatter_error_message(E::not_closed), "the frontmatter block is not closed by a `---` line");
  EXPECT_EQ(frontmatter_error_message(E::no_title), "the frontmatter has no `title`");
  EXPECT_EQ(frontmatter_error_message(E::bad_updated), "the frontmatter `updated` is missing or not a YYYY-MM-DD date");
}

}  // namespace
}  // namespace plivor::legal
