// Self-update: `check_for_update`, the one check the bar's periodic check and the installation
// use; the command `install_update`; and `emit_update_progress`, which reports the download to
// the windows as `update-progress`.
//
// Threads: the check and the installation are coroutines on the task runtime; their transfers
// and the installer run on its blocking pool, the native release on the main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "app/commands/dispatcher.hpp"
#include "app/updater/installer.hpp"
#include "app/updater/updater.hpp"
#include "core/runtime/runtime.hpp"

namespace plivor::app::commands {

inline constexpr std::string_view update_target = "plivor::commands::update";
inline constexpr std::string_view update_progress_event = "update-progress";
inline constexpr std::string_view update_endpoint_variable = "PLIVOR_UPDATE_ENDPOINT";

// What the update needs of the rest of the program, registered as shared state before the first
// window (key `update`). Every member is set by setup (or by plivor-dev's stand-ins).
struct UpdateServices {
  // From the application context's updater section: the endpoint, the signing key, the version.
  updater::UpdaterConfig config;
  std::shared_ptr<updater::Installer> installer;
  runtime::Runtime* runtime = nullptr;  // whose blocking pool runs the transfers and the installer
  // To every window; the outcome is not looked at.
  std::function<void(std::string_view event, const nlohmann::ordered_json& payload)> emit;
  // The plugin supervisor's orderly shutdown, the one the exit runs.
  std::function<boost::asio::awaitable<void>()> stop_plugins;
  // Hands a job to the main thread; the error text when it cannot be handed over.
  std::function<std::expected<void, std::string>(std::function<void()> job)> post_to_main;
  // Main thread: releases the bar's desktop toolbar registration, input shaping and proxy window.
  std::function<std::expected<void, std::string>()> release_native_state;
  // The value of an environment variable (PLIVOR_UPDATE_ENDPOINT); none when unset.
  std::function<std::optional<std::string>(std::string_view name)> environment;
  // Makes sure the notifications window exists, where the front end announces an offer; the
  // error text when it cannot be created. None: there is no window to prepare.
  std::function<boost::asio::awaitable<std::expected<void, std::string>>()> ensure_notifications;
};

// The application context's updater section as the updater's configuration.
updater::UpdaterConfig updater_config_from_context(const nlohmann::json& updater_section, std::string current_version);

// PLIVOR_UPDATE_ENDPOINT over the configured endpoint: unset, not UTF-8 or blank keeps it; a
// value that is no URL is "PLIVOR_UPDATE_ENDPOINT is not a URL: <reason>"; a URL replaces it.
std::expected<updater::UpdaterConfig, std::string> apply_endpoint_override(updater::UpdaterConfig config,
                                                                           const std::optional<std::string>& value);

// The release on offer when it is newer than the running version, none when none is, or the
// error text. A failed check (not a refused configuration) is logged at warn.
boost::asio::awaitable<std::expected<std::optional<updater::Release>, std::string>> check_for_update(
    const UpdateServices& services);

// The offer of a newer release as `check_update` answers it: version, notes (null when the feed
// has none), date (the document's `pub_date` when it is a string, else null), installer "app".
nlohmann::ordered_json update_offer(const updater::Release& release);

// The command `check_update`: null when nothing newer is on offer, else the offer once the
// notifications window is there.
boost::asio::awaitable<CommandResult> check_update(CallContext call);

// {received, total, finished} to every window; never fails.
void emit_update_progress(const UpdateServices& services, std::uint64_t received, std::optional<std::uint64_t> total,
                          bool finished);

// The command: `expectedVersion`; AppState (`state`) holds the update flag, UpdateServices
// (`update`) the rest. Never answers success: an installation that works ends the process.
boost::asio::awaitable<CommandResult> install_update(CallContext call);

void bind_update_commands(Dispatcher& dispatcher);

}  // namespace plivor::app::commands
