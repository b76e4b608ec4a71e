/*
 * Checks a call's arguments against its command's row and words the errors. check_row_args runs
 * arg_member over the row's specs; arg_member finds the member, settles absence and null, then
 * compares the JSON type. The header's typed reads use arg_member too, but with type `any`, and
 * leave the type check to the JSON conversion.
 */
#include "app/commands/arguments.hpp"

#include "core/json/value.hpp"

namespace plivor::app::commands {

namespace {

std::string_view expected_name(ArgType type) {
  switch (type) {
    case ArgType::string: return "a string";
    case ArgType::boolean: return "a boolean";
    case ArgType::integer: return "an integer";
    case ArgType::number: return "f64";
    case ArgType::array: return "a sequence";
    case ArgType::object: return "a map";
    case ArgType::any: return "any value";
  }
  return "any value";
}

bool has_type(const nlohmann::json& v, ArgType type) {
  switch (type) {
    case ArgType::string: return v.is_string();
    case ArgType::boolean: return v.is_boolean();
    case ArgType::integer: return v.is_number_integer();
    // is_number covers integers as well, so 3 passes here, while a parsed 3.0 is a float and fails
    // `integer`.
    case ArgType::number: return v.is_number();
    case ArgType::array: return v.is_array();
    case ArgType::object: return v.is_object();
    case ArgType::any: return true;
  }
  return true;
}

}  // namespace

std::string invalid_args(std::string_view key, std::string_view command, std::string_view why) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(why);
  return out;
}

std::expected<const nlohmann::json*, std::string> arg_member(const Args& args, const ArgSpec& spec) {
  const std::string cmd(args.command);
  const std::string key(spec.key);
  // Tested before `optional`, so a bytes payload fails optional arguments too.
  if (args.bytes_payload)
    return std::unexpected(invalid_args(
        spec.key, args.command,
        "command " + cmd + " expected a value for key " + key + " but the IPC call used a bytes payload"));
  const nlohmann::json* member = nullptr;
  if (args.value.is_object()) {
    auto it = args.value.find(key);
    if (it != args.value.end()) member = &*it;
  }
  if (spec.optional) {
    // This null pointer is a success value: callers test the expected first, then the pointer.
    if (!member || member->is_null()) return nullptr;
  } else if (!member) {
    return std::unexpected(invalid_args(spec.key, args.command, "command " + cmd + " missing required key " + key));
  }
  // A required member that is null reaches this check and passes only for `any`.
  if (!has_type(*member, spec.type))
    return std::unexpected(invalid_args(spec.key, args.command,
                                        "invalid type: " + json::describe_unexpected(*member) + ", expected " +
                                            std::string(expected_name(spec.type))));
  return member;
}

std::expected<void, std::string> check_row_args(const CommandRow& row, const Args& args) {
  // A row without arguments never calls arg_member, so it accepts a bytes payload.
  for (const ArgSpec& spec : row.args()) {
    if (auto member = arg_member(args, spec); !member) return std::unexpected(member.error());
  }
  return {};
}

}  // namespace plivor::app::commands
