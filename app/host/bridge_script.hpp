// The script the host injects into the top frame of each application page: the command, event,
// file-drop and file-source helpers, bound to the window's label and secrets.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace plivor::app::host {

inline constexpr std::string_view bridge_handler_name = "plivor";

// `secret` proves a command message comes from this script; `delivery_key` proves an event
// delivery comes from the host. Neither is ever visible to the page's own scripts.
// `unavailable_fonts` are family names the page may leave out of the font lists it applies.
std::string bridge_script(std::string_view label, std::string_view secret, std::string_view delivery_key,
                          std::span<const std::string> unavailable_fonts = {});
// The script that hands one event to a page's listeners; `addressed_to` is the window label an
// event was sent to, none for an event sent to every window.
std::string event_delivery_script(std::string_view delivery_key, std::string_view event,
                                  const std::string& payload_json, const std::optional<std::string>& addressed_to);

}  // namespace plivor::app::host
