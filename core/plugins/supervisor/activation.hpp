// The activation reconciler: keeps the running plugins in line with `pluginsDeactivated` and
// sends `plugins.<id>` changes to running plugins. Each reconcile compares with the last
// configuration it applied, so a change missed to lag is made up by the next one.
//
// Threads: one task; deactivate_plugin and activate_plugin hold the plugin's lifecycle guard.
#pragma once

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/config/config_store.hpp"
#include "core/plugins/supervisor/supervisor_state.hpp"

namespace plivor::plugins {

boost::asio::awaitable<void> run_activation_reconciler(config::PlivorConfig initial,
                                                       std::shared_ptr<SupervisorState> supervisor,
                                                       config::ConfigChannel::Receiver changes);

// One reconcile; afterwards `target` is what `last` should become.
boost::asio::awaitable<void> reconcile_plugin_state(SupervisorState& supervisor, const config::PlivorConfig& last,
                                                    const config::PlivorConfig& target);

boost::asio::awaitable<void> deactivate_plugin(SupervisorState& supervisor, std::string plugin_id);
boost::asio::awaitable<void> activate_plugin(SupervisorState& supervisor, std::string plugin_id);

}  // namespace plivor::plugins
