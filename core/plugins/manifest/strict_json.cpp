#include "core/plugins/manifest/strict_json.hpp"

#include <charconv>
#include <cstdint>
#include <utility>

#include "core/json/node.hpp"
#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "core/text/utf8.hpp"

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

// Characters a quoted text shows as \u{...}: controls, combining marks, invisible formatting
// and private use, so a plugin cannot hide or disguise what a message names.
bool escaped_in_quotes(std::uint32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
  if ((cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) ||
      (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE20 && cp <= 0xFE2F) || (cp >= 0xFE00 && cp <= 0xFE0F))
    return true;
  if (cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
      (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF || (cp >= 0xFFF9 && cp <= 0xFFFB) || cp == 0xFFFE ||
      cp == 0xFFFF)
    return true;
  if ((cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xF0000) return true;  // private use
  if (cp >= 0xE0000 && cp <= 0xE0FFF) return true;                     // tags and variation selectors
  return false;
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
  auto doc = json::parse_document(text);
  if (!doc) return std::unexpected(from_error(doc.error()));
  const json::Node root(*doc, 0);
  // Errors sit just after the value they are about, as a streaming reader meets them.
  if (root.kind() != json::Node::Kind::object) {
    const std::string found = root.kind() == json::Node::Kind::array ? "sequence" : describe_json_value(root.to_value());
    return std::unexpected(from_error(root.error_at_end("invalid type: " + found + ", expected " + std::string(root_kind))));
  }
  for (const auto& m : root.members()) {
    if (auto r = member(std::string(m.key), m.value.to_value()); !r) {
      return std::unexpected(from_error(m.value.error_at_end(std::move(r.error()))));
    }
  }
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

std::string quote_escaped(std::string_view text) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    const auto [len, cp] = ::plivor::text::utf8_sequence_at(text, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    const std::size_t start = i;
    i += len;
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (escaped_in_quotes(cp)) {
      char buf[16];
      auto r = std::to_chars(buf, buf + sizeof buf, cp, 16);
      out += "\\u{";
      out.append(buf, r.ptr);
      out += "}";
    } else {
      out.append(text, start, len);
    }
  }
  out += "\"";
  return out;
}

std::string to_compact(const nlohmann::json& value) { return json::to_value_text(value); }

bool is_valid_utf8(std::string_view text) { return ::plivor::text::is_valid_utf8(text); }

std::string repair_utf8(std::string_view bytes) { return ::plivor::text::repair_utf8(bytes); }

}  // namespace plivor::plugins::detail
