// How plivor-dev prints an event a window would receive: "event <name> <compact payload>", one
// line, flushed at once. Any thread.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace plivor::dev {

void print_event(std::string_view name, const nlohmann::json& payload);
void print_event(std::string_view name, const nlohmann::ordered_json& payload);

}  // namespace plivor::dev
