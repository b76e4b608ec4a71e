/*
 * Turns a decoder's error message into JSON terms and puts the path of the offending argument in
 * front. decode_failure_text reads the same message twice: culprit_of takes out the value or
 * variant it names, which find_path then looks for in the arguments, while worded translates the
 * type names. Both depend on the message's exact wording; a message without the markers they look
 * for passes through unchanged and gets no path.
 */
#include "core/mcp/argument_errors.hpp"

#include "core/json/node.hpp"
#include "core/text/quote.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace plivor::mcp {

namespace {

template <class I>
std::string integer_range() {
  // std::to_string promotes the 8-bit types to int, so std::uint8_t gives "an integer from 0 to
  // 255" and not characters.
  return "an integer from " + std::to_string(std::numeric_limits<I>::min()) + " to " +
         std::to_string(std::numeric_limits<I>::max());
}

// The decoder's name of what it expected, as a JSON type.
std::string json_type_of_expected(std::string_view expected) {
  if (expected.starts_with("struct ")) return "an object";
  static const std::array<std::pair<std::string_view, std::string>, 12> names{{
      {"a map", "an object"},
      {"a sequence", "an array"},
      {"unit", "null"},
      {"u8", integer_range<std::uint8_t>()},
      {"u16", integer_range<std::uint16_t>()},
      {"u32", integer_range<std::uint32_t>()},
      {"u64", integer_range<std::uint64_t>()},
      {"i8", integer_range<std::int8_t>()},
      {"i16", integer_range<std::int16_t>()},
      {"i32", integer_range<std::int32_t>()},
      {"i64", integer_range<std::int64_t>()},
      {"f64", "a number"},
  }};
  if (expected == "f32") return "a number";
  for (const auto& [name, type] : names) {
    if (expected == name) return type;
  }
  // Anything outside the table is kept as the decoder put it, so "a string" stays "a string".
  return std::string(expected);
}

// The decoder's description of the value it found, as a JSON value.
std::string json_type_of_found(std::string_view found) {
  if (found == "sequence") return "array";
  if (found == "map") return "object";
  // 15 is the length of "floating point ", so "floating point `1.5`" becomes "number `1.5`".
  if (found.starts_with("floating point ")) return "number " + std::string(found.substr(15));
  return std::string(found);
}

std::string worded(const std::string& message) {
  constexpr std::string_view expected_marker = ", expected ";
  // The last marker is the one that counts, because a string value quoted earlier in the message
  // may contain the same words.
  const auto at = message.rfind(expected_marker);
  if (at == std::string::npos) return message;
  std::string head = message.substr(0, at);
  const std::string_view expected = std::string_view(message).substr(at + expected_marker.size());
  for (std::string_view kind : {std::string_view("invalid type: "), std::string_view("invalid value: ")}) {
    if (head.starts_with(kind)) {
      head = std::string(kind) + json_type_of_found(std::string_view(head).substr(kind.size()));
      break;
    }
  }
  // "invalid length 1, expected struct X with 2 elements": arguments given as an array.
  if (expected.starts_with("struct ")) return head + ", expected an object";
  return head + ", expected " + json_type_of_expected(expected);
}

// What the decoder's message says it found: the description of a value ("integer `1`") or the
// name of an unknown variant; empty when it names none.
struct Culprit {
  std::string description;
  std::string variant;
};

Culprit culprit_of(const std::string& message) {
  Culprit out;
  for (std::string_view kind : {std::string_view("invalid type: "), std::string_view("invalid value: ")}) {
    if (!message.starts_with(kind)) continue;
    const auto end = message.rfind(", expected ");
    // "invalid type: integer `1`, expected a string" leaves "integer `1`". Requiring end to lie
    // past the prefix keeps the length from wrapping below zero and an empty description from
    // being stored.
    if (end != std::string::npos && end > kind.size()) out.description = message.substr(kind.size(), end - kind.size());
  }
  constexpr std::string_view variant = "unknown variant `";
  if (message.starts_with(variant)) {
    const auto end = message.find("`, ", variant.size());
    if (end != std::string::npos) out.variant = message.substr(variant.size(), end - variant.size());
  }
  return out;
}

// An empty culprit matches nothing, so a message that names no value yields no path.
bool matches(const nlohmann::json& value, const Culprit& culprit) {
  // The decoder's message shows the name escaped.
  if (!culprit.variant.empty()) return value.is_string() && text::escaped(value.get_ref<const std::string&>()) == culprit.variant;
  return !culprit.description.empty() && json::Node(value).describe() == culprit.description;
}

// The path of the first value, depth first in member order, that the error names.
std::optional<std::string> find_path(const nlohmann::json& value, const Culprit& culprit, int depth = 0) {
  // An empty string means "this value itself"; the callers above put their key or index in front
  // of it. The root is skipped because it has no name to report.
  if (depth > 0 && matches(value, culprit)) return std::string();
  // Values at depth 17 are still compared, but nothing below them is visited, which bounds the
  // recursion.
  if (depth > 16) return std::nullopt;
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (auto inner = find_path(member, culprit, depth + 1)) {
        // For {"a":[{"b":1}]} the path grows from the inside out: "b", then "[0].b", then
        // "a[0].b". No dot goes before a bracket or after the last name.
        return key + (inner->empty() || inner->front() == '[' ? "" : ".") + *inner;
      }
    }
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto inner = find_path(value[i], culprit, depth + 1)) {
        return "[" + std::to_string(i) + "]" + (inner->empty() || inner->front() == '[' ? "" : ".") + *inner;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::string decode_failure_text(const json::Error& error, const nlohmann::json& arguments) {
  std::string out(kDecodeErrorPrefix);
  // The path can be empty even on a match, when the member's key is the empty string; the field
  // part is then left out.
  if (auto path = find_path(arguments, culprit_of(error.message())); path && !path->empty()) {
    out += "field `" + *path + "`: ";
  }
  out += worded(error.message());
  if (const auto& at = error.position()) {
    out += " at line " + std::to_string(at->line) + " column " + std::to_string(at->column);
  }
  return out;
}

}  // namespace plivor::mcp
