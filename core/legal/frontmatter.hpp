// The front matter block that opens each built-in legal text: a "---" line, "key: value" lines,
// a closing "---" line. Only `title` and `updated` are used; every other key is skipped.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace plivor::legal {

enum class FrontmatterError { no_opening_delimiter, not_closed, no_title, bad_updated };

std::string_view frontmatter_error_message(FrontmatterError error);

struct Frontmatter {
  std::string title;
  std::string updated;    // YYYY-MM-DD
  std::string_view body;  // everything after the closing line
};

// Lines end at a line feed; trailing white space (the carriage return included) is dropped from
// each line before it is looked at, leading white space stays.
std::expected<Frontmatter, FrontmatterError> parse_frontmatter(std::string_view text);

// Exactly ten bytes: four digits, a hyphen, two digits, a hyphen, two digits. Month and day are
// not range-checked, so versions of this form compare by date byte for byte.
bool is_version_date(std::string_view text);

}  // namespace plivor::legal
