// The front end's autostart commands, `get_autostart_status` and `set_autostart {enabled}`:
// each runs one request on the blocking pool and answers the resulting status as JSON. The
// record is found among the shared state; the dispatcher runs these off the main thread.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/host/dispatcher.hpp"
#include "app/platform/autostart.hpp"

namespace plivor::app::platform::autostart {

// `set_autostart`'s argument, or the command layer's argument error ("invalid args `enabled`
// for command `set_autostart`: ...") before anything runs.
std::expected<bool, std::string> enabled_argument(const nlohmann::json& args);

// Runs one request to its end from a thread that is none of the runtime's own.
std::expected<nlohmann::json, std::string> run_request(runtime::Runtime& runtime, std::shared_ptr<Autostart> record,
                                                       AutostartRequest request);

// Adds both commands; false when a name was taken already.
bool add_autostart_commands(host::CommandDispatcher& dispatcher, runtime::Runtime& runtime);

}  // namespace plivor::app::platform::autostart
