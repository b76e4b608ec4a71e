// The script the host injects into the top frame of each application page: the command,
// event and file-source helpers, bound to the window's label and secret.
#pragma once

#include <string>
#include <string_view>

namespace plivor::app::host {

inline constexpr std::string_view bridge_handler_name = "plivor";

std::string bridge_script(std::string_view label, std::string_view secret);
// The script that hands one event to a page's listeners.
std::string event_delivery_script(std::string_view event, const std::string& payload_json);

}  // namespace plivor::app::host
