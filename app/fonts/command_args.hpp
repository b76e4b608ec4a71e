// Decoding one command argument by its key, with the command layer's texts: an optional
// argument that is absent or null is none; a missing required one, or a value that does not
// decode into the declared type, is "invalid args `<key>` for command `<cmd>`: <error>".
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json/record.hpp"

namespace plivor::app::fonts {

inline std::string argument_error(std::string_view command, std::string_view key, std::string_view error) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(error);
}

template <class T>
std::expected<std::optional<T>, std::string> optional_arg(const nlohmann::json& args, std::string_view command,
                                                          std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  auto value = json::read<T>(json::Node(*it));
  if (!value) return std::unexpected(argument_error(command, key, value.error().message()));
  return std::optional<T>(std::move(*value));
}

template <class T>
std::expected<T, std::string> required_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  const bool present = args.is_object() && args.contains(key);
  if (!present) {
    return std::unexpected(argument_error(
        command, key, "command " + std::string(command) + " missing required key " + std::string(key)));
  }
  auto value = json::read<T>(json::Node(args.at(std::string(key))));
  if (!value) return std::unexpected(argument_error(command, key, value.error().message()));
  return std::move(*value);
}

}  // namespace plivor::app::fonts
