// How plivor-dev prints an event a window would receive: "event <name> <compact payload>", or
// "event-to <window label> <name> <compact payload>" for one sent to one window only; one line,
// flushed at once. Any thread.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace plivor::dev {

void print_event(std::string_view name, const nlohmann::json& payload);
void print_event(std::string_view name, const nlohmann::ordered_json& payload);
void print_window_event(std::string_view label, std::string_view name, const nlohmann::ordered_json& payload);

}  // namespace plivor::dev
