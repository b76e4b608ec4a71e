// The managed runtime's commands beside `get_runtime_status`: `retry_provisioning` starts the
// installation again without waiting for it, and `forward_runtime_status` turns every status the
// runtime publishes into the event `runtime-status` for every window.
#pragma once

#include <functional>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "app/commands/dispatcher.hpp"
#include "core/plugins/runtime/python_runtime.hpp"
#include "core/runtime/broadcast_channel.hpp"

namespace plivor::app::commands {

inline constexpr std::string_view runtime_target = "plivor::commands::runtime";
inline constexpr std::string_view runtime_status_event = "runtime-status";

// Until the broadcast closes: each status is emitted (a failed emit is ignored); lost statuses
// are logged at warn with `skipped`, and the next one held is forwarded.
boost::asio::awaitable<void> forward_runtime_status(
    runtime::BroadcastChannel<plugins::RuntimeStatus>::Receiver statuses,
    std::function<void(std::string_view event, const nlohmann::ordered_json& payload)> emit);

// Binds retry_provisioning; it takes AppState (`state`).
void bind_runtime_commands(Dispatcher& dispatcher);

}  // namespace plivor::app::commands
