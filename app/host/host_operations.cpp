/*
 * Turns the JSON arguments of a page's command into checked C++ values, or into an error text that
 * names the key and the command. The decoders look a key up through one helper that tells an
 * absent key from a present one, then check type and range before converting. Errors come back as
 * the unexpected side of the result, and the first one found ends the decoding. Nothing here keeps
 * state between calls that affects a result.
 */
#include "app/host/host_operations.hpp"

#include "core/json/value.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <utility>

namespace plivor::app::host {

using nlohmann::json;

std::string invalid_args(std::string_view key, std::string_view command, std::string_view why) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(why);
}

namespace {

// The pointer refers into args and lasts no longer than it does. Null means no such key, or args
// that are no object; a key holding JSON null still gives a pointer, so callers must check for
// that themselves.
const json* member(const json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

std::string missing(std::string_view key, std::string_view command) {
  return invalid_args(key, command,
                      "command " + std::string(command) + " missing required key " + std::string(key));
}

std::expected<int, std::string> decode_extent(const json& args, std::string_view key, std::string_view command) {
  static const std::string expected =
      "expected a window size from 1 to " + std::to_string(max_window_extent) + " pixels";
  const json* value = member(args, key);
  if (!value) return std::unexpected(missing(key, command));
  if (!value->is_number_integer())
    return std::unexpected(
        invalid_args(key, command, "invalid type: " + plivor::json::describe_unexpected(*value) + ", " + expected));
  // Compared as the JSON number it is: never converted before it is known to fit.
  bool fits = false;
  // A large unsigned number must not pass through a signed type first: 18446744073709551615 would
  // turn into -1 and be reported by the wrong rule.
  if (value->is_number_unsigned()) {
    const auto v = value->get<std::uint64_t>();
    fits = v >= 1 && v <= static_cast<std::uint64_t>(max_window_extent);
  } else {
    const auto v = value->get<std::int64_t>();
    fits = v >= 1 && v <= max_window_extent;
  }
  if (!fits)
    return std::unexpected(
        invalid_args(key, command, "invalid value: " + plivor::json::describe_unexpected(*value) + ", " + expected));
  // The range check above has passed, so neither conversion can lose anything.
  return static_cast<int>(value->get<std::int64_t>());
}

}  // namespace

std::expected<std::string, std::string> decode_text(const json& args, std::string_view key, std::string_view command) {
  const json* value = member(args, key);
  if (!value) return std::unexpected(missing(key, command));
  if (!value->is_string())
    return std::unexpected(
        invalid_args(key, command, "invalid type: " + plivor::json::describe_unexpected(*value) + ", expected a string"));
  return value->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> decode_optional_text(const json& args, std::string_view key,
                                                                            std::string_view command) {
  const json* value = member(args, key);
  // An absent key and an explicit null both mean no text; an empty string is still a value, and
  // any other type is an error from decode_text.
  if (!value || value->is_null()) return std::optional<std::string>();
  auto text = decode_text(args, key, command);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

// Width is decoded first, so when both are bad the error names only the width.
std::expected<WindowSize, std::string> decode_window_size(const json& args, std::string_view command) {
  auto width = decode_extent(args, "width", command);
  if (!width) return std::unexpected(width.error());
  auto height = decode_extent(args, "height", command);
  if (!height) return std::unexpected(height.error());
  return WindowSize{*width, *height};
}

// Each side is raised on its own, so a size too narrow but tall enough keeps its height.
WindowSize settings_size_floor(WindowSize size) {
  return {std::max(size.width, min_settings_size.width), std::max(size.height, min_settings_size.height)};
}

std::expected<ResizeEdge, std::string> decode_resize_edge(const json& args, std::string_view command) {
  static constexpr std::pair<std::string_view, ResizeEdge> edges[] = {
      {"NorthWest", ResizeEdge::north_west}, {"North", ResizeEdge::north}, {"NorthEast", ResizeEdge::north_east},
      {"West", ResizeEdge::west},           {"East", ResizeEdge::east},   {"SouthWest", ResizeEdge::south_west},
      {"South", ResizeEdge::south},         {"SouthEast", ResizeEdge::south_east},
  };
  auto name = decode_text(args, "direction", command);
  if (!name) return std::unexpected(name.error());
  // The match is exact, case included: "north" is refused where "North" is accepted.
  for (const auto& [text, edge] : edges)
    if (*name == text) return edge;
  return std::unexpected(invalid_args("direction", command, "unknown variant `" + *name + "`, expected a resize direction"));
}

// Button 1 stands in when args is no object or the key is absent or null. A present value outside
// 1 to 5 is an error, not clamped.
std::expected<unsigned, std::string> decode_button(const json& args, std::string_view command) {
  if (!args.is_object() || !args.contains("button") || args["button"].is_null()) return 1u;
  const json& b = args["button"];
  // Integers of either sign kind: the page's JSON reads as unsigned, a built value may be signed.
  if (!b.is_number_integer() || b.get<std::int64_t>() < 1 || b.get<std::int64_t>() > 5)
    return std::unexpected(invalid_args("button", command, "expected a mouse button from 1 to 5"));
  return static_cast<unsigned>(b.get<std::int64_t>());
}

// The length counts bytes: 128 pass, 129 do not. Taking unsigned char matters, since std::isalnum
// is undefined for negative values other than EOF, which a plain char can hold.
bool valid_event_name(std::string_view name) {
  return !name.empty() && name.size() <= 128 && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

}  // namespace plivor::app::host
