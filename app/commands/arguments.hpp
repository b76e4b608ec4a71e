// Argument decoding of the dispatcher: a key's value from the call's JSON object, with the
// texts the front end sees ("invalid args `<key>` for command `<cmd>`: ..."). Pure; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/commands/command_table.hpp"
#include "core/json/record.hpp"

namespace plivor::app::commands {

// What a command's body reads its arguments from.
struct Args {
  std::string_view command;
  const nlohmann::json& value;
  bool bytes_payload = false;
};

std::string invalid_args(std::string_view key, std::string_view command, std::string_view why);

// The member itself: required ones must be present (null counts only for `any`); optional ones
// give none when absent or null. A payload that is not an object has no members.
std::expected<const nlohmann::json*, std::string> arg_member(const Args& args, const ArgSpec& spec);

// Checks every argument of the row, in order; the first failure is the call's answer.
std::expected<void, std::string> check_row_args(const CommandRow& row, const Args& args);

// Typed reads through the strict JSON layer: the member converted to T, or the argument error.
template <class T>
std::expected<T, std::string> decode_arg(const Args& args, std::string_view key) {
  auto member = arg_member(args, {key, ArgType::any, false});
  if (!member) return std::unexpected(member.error());
  auto value = json::from_value<T>(**member);
  if (!value) return std::unexpected(invalid_args(key, args.command, value.error().what()));
  return std::move(*value);
}

template <class T>
std::expected<std::optional<T>, std::string> decode_optional_arg(const Args& args, std::string_view key) {
  auto member = arg_member(args, {key, ArgType::any, true});
  if (!member) return std::unexpected(member.error());
  if (!*member) return std::optional<T>();
  auto value = json::from_value<T>(**member);
  if (!value) return std::unexpected(invalid_args(key, args.command, value.error().what()));
  return std::optional<T>(std::move(*value));
}

}  // namespace plivor::app::commands
