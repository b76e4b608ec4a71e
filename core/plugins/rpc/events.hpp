// Structured events of the plugin area go through one replaceable sink, so the program wires
// them elsewhere and tests capture them. Without a sink (or after set_event_sink({})) events go
// to the program log (core/logging) with their target, message and fields. Any thread may emit.
#pragma once

#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace plivor::plugins {

enum class EventLevel { debug, info, warn, error };

using EventSink = std::function<void(EventLevel, std::string_view target, std::string_view message,
                                     const nlohmann::json& fields)>;

void set_event_sink(EventSink sink);
void emit_event(EventLevel level, std::string_view target, std::string_view message,
                const nlohmann::json& fields = nlohmann::json::object());

inline constexpr std::string_view rpc_target = "plivor_core::plugins::rpc";
inline constexpr std::string_view handlers_target = "plivor_core::plugins::handlers";

}  // namespace plivor::plugins
