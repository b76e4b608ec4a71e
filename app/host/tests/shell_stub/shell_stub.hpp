// A stand-in for the back end behind the bridge: answers the commands a window's boot makes with
// values of the shapes the contract gives, and records every call. For the real-pair test and
// the start-up benchmark, which run the shell's own build.
#pragma once

#include "app/host/dispatcher.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace plivor::app::host::testing {

nlohmann::json stub_ui_state();
nlohmann::json stub_shortcuts();

// Registers every command of the grant on `dispatcher`. `ui_log` lines go to `on_log`, every
// other call to `on_call` (window, command, arguments); the boot's commands answer as the back
// end would, the rest with null.
void add_shell_stub(CommandDispatcher& dispatcher,
                    std::function<void(const std::string&, const std::string&, const nlohmann::json&)> on_call,
                    std::function<void(const std::string&, const nlohmann::json&)> on_log);

}  // namespace plivor::app::host::testing
