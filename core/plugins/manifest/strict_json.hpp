// The plugin area's view of the shared JSON reader (core/json): plugin-supplied text with the
// positions and messages plugin authors see.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/text/quote.hpp"
#include "core/text/utf8.hpp"

namespace plivor::plugins::detail {

struct JsonError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;
  std::string text() const;  // message + " at line L column C"
};

// One JSON value; objects keep the last of repeated keys. Nesting is limited to 128 levels.
std::expected<nlohmann::json, JsonError> parse_json(std::string_view text);

// Reads a document whose root must be an object, handing each member in file order to
// `member`, which returns an error message to stop the read. `root_kind` names the expected
// structure in the type error for a non-object root.
using MemberVisitor = std::function<std::expected<void, std::string>(const std::string& key, nlohmann::json value)>;
std::expected<void, JsonError> read_root_object(std::string_view text, std::string_view root_kind,
                                                const MemberVisitor& member,
                                                const std::function<std::expected<void, std::string>()>& at_end);

// "integer `5`", "string \"a\"", "sequence", ... as type errors describe a value.
std::string describe_json_value(const nlohmann::json& value);

// The quoted, escaped form of a plugin-supplied text.
using ::plivor::text::quote_escaped;

// Compact JSON text with sorted keys, as the host writes every message.
std::string to_compact(const nlohmann::json& value);

using ::plivor::text::is_valid_utf8;
// Each byte that starts no valid sequence becomes U+FFFD.
using ::plivor::text::repair_utf8;

}  // namespace plivor::plugins::detail
