/*
 * Splits a legal text into its title, its date and the Markdown below them. The parser walks the
 * text once, line by line, collects values and judges them only at the closing line. The date
 * check is shared with the reader of the acceptance file, so both sides of the version comparison
 * have the same form.
 */
#include "core/legal/frontmatter.hpp"

#include <optional>

namespace plivor::legal {

namespace {

// A fixed ASCII set, independent of the locale; bytes of multi-byte UTF-8 characters do not match,
// so trimming cannot cut one in half.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  s = trim_end(s);
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string_view frontmatter_error_message(FrontmatterError error) {
  switch (error) {
    case FrontmatterError::no_opening_delimiter: return "the file does not start with a `---` frontmatter block";
    case FrontmatterError::not_closed: return "the frontmatter block is not closed by a `---` line";
    case FrontmatterError::no_title: return "the frontmatter has no `title`";
    case FrontmatterError::bad_updated: return "the frontmatter `updated` is missing or not a YYYY-MM-DD date";
  }
  // Reached only by a value outside the enumeration.
  return "";
}

bool is_version_date(std::string_view s) {
  // The length is tested first, which keeps the indexing here and in the loop within bounds.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!is_digit(s[i])) return false;
  }
  return true;
}

// The returned body is a view into `text` and must not outlive it; title and date are copies.
std::expected<Frontmatter, FrontmatterError> parse_frontmatter(std::string_view text) {
  std::size_t pos = 0;
  // The next line without its line feed, or none at the end of the text.
  auto next_line = [&]() -> std::optional<std::string_view> {
    // A final line feed does not produce an extra empty line: for "a\n" the first call moves `pos`
    // to 2, the size, and the second returns none.
    if (pos >= text.size()) return std::nullopt;
    const std::size_t end = text.find('\n', pos);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end;
    std::string_view line = text.substr(pos, stop - pos);
    pos = end == std::string_view::npos ? text.size() : end + 1;
    return trim_end(line);
  };

  const auto first = next_line();
  if (!first || *first != "---") return std::unexpected(FrontmatterError::no_opening_delimiter);
  std::optional<std::string> title;
  std::optional<std::string> updated;
  while (const auto line = next_line()) {
    if (*line == "---") {
      // Checked at the closing line, so an unclosed block reports not_closed even when the title
      // is missing too, and a missing title is reported before a bad date.
      if (!title || title->empty()) return std::unexpected(FrontmatterError::no_title);
      if (!updated || !is_version_date(*updated)) return std::unexpected(FrontmatterError::bad_updated);
      // `pos` already stands past the closing line, so the body starts on the next one, or is
      // empty when the text ends there.
      return Frontmatter{std::move(*title), std::move(*updated), text.substr(pos)};
    }
    const std::size_t colon = line->find(':');
    // Lines without a colon, blank ones included, are skipped and are not an error.
    if (colon == std::string_view::npos) continue;
    const std::string_view key = trim(line->substr(0, colon));
    // Only the first colon separates, so "title: Terms: all" gives "Terms: all". A repeated key
    // overwrites the earlier value.
    const std::string_view value = trim(line->substr(colon + 1));
    if (key == "title") title = std::string(value);
    else if (key == "updated") updated = std::string(value);
  }
  return std::unexpected(FrontmatterError::not_closed);
}

}  // namespace plivor::legal
