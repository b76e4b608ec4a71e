#include "app/platform/autostart_commands.hpp"

#include "core/json/record.hpp"
#include "core/runtime/runtime.hpp"

namespace plivor::app::platform::autostart {

std::expected<bool, std::string> enabled_argument(const nlohmann::json& args) {
  constexpr std::string_view prefix = "invalid args `enabled` for command `set_autostart`: ";
  const auto it = args.is_object() ? args.find("enabled") : args.end();
  if (!args.is_object() || it == args.end()) {
    return std::unexpected(std::string(prefix) + "command set_autostart missing required key enabled");
  }
  auto value = json::from_value<bool>(*it);
  if (!value) return std::unexpected(std::string(prefix) + value.error().message());
  return *value;
}

std::expected<nlohmann::json, std::string> run_request(runtime::Runtime& runtime, std::shared_ptr<Autostart> record,
                                                       AutostartRequest req) {
  auto answer = runtime.spawn(request(runtime, std::move(record), req)).wait();
  if (!answer) return std::unexpected(std::move(answer.error()));
  return nlohmann::json::parse(status_json(*answer));
}

bool add_autostart_commands(host::CommandDispatcher& dispatcher, runtime::Runtime& runtime) {
  const bool read = dispatcher.add("get_autostart_status", [&runtime](const nlohmann::json&, const host::CommandCall& call)
                                                               -> host::CommandResult {
    auto record = call.state.get<Autostart>("autostart");
    if (!record) return std::unexpected(std::move(record.error()));
    return run_request(runtime, *record, AutostartRequest::read());
  });
  const bool set = dispatcher.add("set_autostart", [&runtime](const nlohmann::json& args, const host::CommandCall& call)
                                                       -> host::CommandResult {
    auto enabled = enabled_argument(args);
    if (!enabled) return std::unexpected(std::move(enabled.error()));
    auto record = call.state.get<Autostart>("autostart");
    if (!record) return std::unexpected(std::move(record.error()));
    return run_request(runtime, *record, AutostartRequest::set(*enabled));
  });
  return read && set;
}

}  // namespace plivor::app::platform::autostart
