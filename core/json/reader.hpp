// The strict JSON reader: standard JSON only, exact error texts with positions.
//
// Rules: no byte-order mark, no comments, no trailing commas, at most 128 levels of nesting,
// strings must be valid UTF-8, integers (no fraction or exponent) stay integers when they fit
// i64/u64 and become floats otherwise, a float overflowing to infinity is "number out of range".
// Free-form values keep the last value of a repeated key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/error.hpp"

namespace plivor::json {

inline constexpr std::size_t max_depth = 128;

// Parses `text` into a free-form value (keys sorted by bytes).
std::expected<nlohmann::json, Error> parse(std::string_view text);
// The same, keeping the keys in the order of the text (a repeated key keeps its first place and
// its last value).
std::expected<nlohmann::ordered_json, Error> parse_ordered(std::string_view text);

// A parsed text kept as a flat table of its values in text order, with every value's byte range
// and every repeated key. Typed readers use it to report positions; see record.hpp.
class Document {
 public:
  enum class Kind : std::uint8_t { null, boolean, integer, unsigned_integer, floating, string, array, object, key };

  struct Entry {
    Kind kind = Kind::null;
    std::uint32_t next = 0;   // index of the entry after this value's subtree
    std::uint32_t count = 0;  // elements of an array, members of an object
    std::size_t begin = 0;    // offset of the first byte
    std::size_t end = 0;      // offset after the last byte
    union {
      bool boolean;
      std::int64_t integer;
      std::uint64_t unsigned_integer;
      double floating;
      std::size_t string_index;  // of a string or key, into the document's decoded strings
    };
    Entry() : integer(0) {}
  };

  std::string_view text() const { return text_; }
  const std::vector<Entry>& entries() const { return entries_; }
  const Entry& at(std::uint32_t index) const { return entries_[index]; }
  // The decoded text of a string or key entry. Strings are kept apart so an entry stays small.
  const std::string& string_of(std::uint32_t index) const { return strings_[entries_[index].string_index]; }
  // The line and column after the first `consumed` bytes, from a table of line starts made
  // once per document, so reporting positions stays linear however many errors a lenient
  // reader collects.
  Position position_after(std::size_t consumed) const;

 private:
  friend std::expected<Document, Error> parse_document(std::string_view text);
  std::string_view text_;
  std::vector<Entry> entries_;
  std::vector<std::string> strings_;
  std::vector<std::size_t> line_starts_;  // offset after every line feed
};

// Parses `text` into a Document that refers to `text` (keep it alive while reading).
std::expected<Document, Error> parse_document(std::string_view text);

}  // namespace plivor::json
