/*
 * Wraps the shared JSON reader for plugin text, turning its errors into JsonError with a line and
 * column. parse_json returns a whole value, while read_root_object walks the members of a root
 * object through callbacks that can stop the read with a message.
 */
#include "core/plugins/manifest/strict_json.hpp"

#include <utility>

#include "core/json/node.hpp"
#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace plivor::plugins::detail {

namespace {

JsonError from_error(const json::Error& e) {
  JsonError out{e.message(), 1, 0};
  if (const auto& at = e.position()) {
    out.line = at->line;
    out.column = at->column;
  }
  return out;
}

}  // namespace

std::string JsonError::text() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::expected<nlohmann::json, JsonError> parse_json(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(from_error(value.error()));
  return std::move(*value);
}

std::expected<void, JsonError> read_root_object(std::string_view text, std::string_view root_kind,
                                                const MemberVisitor& member,
                                                const std::function<std::expected<void, std::string>()>& at_end) {
  // The whole text is parsed first, so a syntax error anywhere is returned before any member
  // callback runs.
  auto doc = json::parse_document(text);
  if (!doc) return std::unexpected(from_error(doc.error()));
  const json::Node root(*doc, 0);
  // Errors sit just after the value they are about, as a streaming reader meets them.
  if (root.kind() != json::Node::Kind::object) {
    // An array is named without its contents: `[1]` with root kind "a map" reads "invalid type:
    // sequence, expected a map".
    const std::string found = root.kind() == json::Node::Kind::array ? "sequence" : describe_json_value(root.to_value());
    return std::unexpected(from_error(root.error_at_end("invalid type: " + found + ", expected " + std::string(root_kind))));
  }
  for (const auto& m : root.members()) {
    if (auto r = member(std::string(m.key), m.value.to_value()); !r) {
      return std::unexpected(from_error(m.value.error_at_end(std::move(r.error()))));
    }
  }
  // Runs after every member was accepted, the point where a caller can tell that something is
  // absent; its error is placed at the end of the root.
  if (auto r = at_end(); !r) return std::unexpected(from_error(root.error_at_end(std::move(r.error()))));
  return {};
}

std::string describe_json_value(const nlohmann::json& value) {
  // Plugin authors see floats in their shortest form (1e300 stays "1e300") and texts with
  // invisible characters escaped.
  if (value.is_number_float()) return "floating point `" + json::format_double(value.get<double>()) + "`";
  if (value.is_string()) return "string " + quote_escaped(value.get_ref<const std::string&>());
  return json::describe_unexpected(value);
}

std::string to_compact(const nlohmann::json& value) { return json::to_value_text(value); }

}  // namespace plivor::plugins::detail
