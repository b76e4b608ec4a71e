// The six commands the dispatcher answers itself: `ui_log`, `get_ui_state`, `get_plugins`,
// `take_plugin_ui`, `get_reservation_status`, `request_reservation_access`; and the small
// replies of the command layer. Bodies run on the delivering thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/commands/app_state.hpp"
#include "app/commands/dispatcher.hpp"

namespace plivor::app::commands {

inline constexpr std::string_view shell_target = "plivor::shell";

// Binds the six rows, `get_runtime_status`, which every page reads while it boots, the plugin
// UI commands (plugin_ui_commands.hpp), the shortcut commands (shortcut_commands.hpp), the
// settings queries, the plugin list, the runtime and update commands (settings_queries.hpp,
// plugin_list.hpp, runtime_commands.hpp, update.hpp) and the store's catalog commands
// (store_commands.hpp). Their bodies take AppState (`state`) and
// MemoryProbe (`probe`) from the call's shared state.
void bind_own_commands(Dispatcher& dispatcher);

// The whole start-up snapshot, members in their fixed order.
nlohmann::ordered_json build_ui_state(const AppState& state, diagnostics::Mode probe);

// "ready" (or "permissionRequired", which nothing produces).
enum class ReservationStatus { ready, permission_required };
nlohmann::ordered_json reservation_status_json(ReservationStatus status);

// None when the write succeeded, else "cannot write <path>: <error>".
std::optional<std::string> cannot_write_error(const std::expected<void, std::error_code>& written,
                                              const std::filesystem::path& path);

}  // namespace plivor::app::commands
