// The store's commands: `store_overview` (the view of the held catalog), `store_refresh` (a
// catalog refresh, answering its overview), `store_detail` (one item with its detail file) and
// `store_install_plugin` (the install of a listed plugin behind the terms-of-use gate, answering
// a fresh overview, its progress sent to every window as "store-progress"), and the forwarder
// that carries every store change to the windows as "store-changed". The commands reach the
// store client through AppState (`state`); without one they answer an error.
#pragma once

#include <functional>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "app/commands/dispatcher.hpp"
#include "core/legal/install_gate.hpp"
#include "core/store/install/progress_throttle.hpp"
#include "core/store/client/store_client.hpp"

namespace plivor::app::commands {

inline constexpr std::string_view store_changed_event = "store-changed";
inline constexpr std::string_view store_progress_event = "store-progress";
inline constexpr std::string_view store_commands_target = "plivor::commands::store";
inline constexpr std::string_view terms_not_accepted_text = legal::terms_not_accepted_text;
inline constexpr std::string_view no_store_client_text = "the Community Store client is not available";

void bind_store_commands(Dispatcher& dispatcher);

// The overview as the settings window reads it: the view's members, then "catalogProblem", why
// the catalog is not fresh: "notConfigured" (the build's store address is a name that never
// resolves), the last refresh's "offline", "signature" or "other", or "notChecked" before any
// refresh ended; null while the catalog is fresh.
nlohmann::ordered_json store_overview_answer(store::StoreClient& client, const store::StoreOverview& view);

// {"reason", "catalogState"}, in that order.
nlohmann::ordered_json store_change_payload(const store::StoreChange& change);

using EmitToWindows = std::function<void(std::string_view event, const nlohmann::ordered_json& payload)>;

// One install's progress report, thinned by its throttle, as "store-progress"; without an emitter
// nothing is sent.
void emit_store_progress(store::ProgressThrottle& throttle, const EmitToWindows& emit, store::InstallProgress progress);

// Emits each change as it comes, until the channel closes; a lag is skipped over.
boost::asio::awaitable<void> forward_store_changes(runtime::BroadcastChannel<store::StoreChange>::Receiver changes,
                                                   EmitToWindows emit);

}  // namespace plivor::app::commands
