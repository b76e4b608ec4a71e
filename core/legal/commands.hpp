// Bodies of the terms-of-use commands `legal_status`, `legal_accept` and `legal_decline`. The
// command table calls them with the data folder, the configured language and the program's own
// event and quit facilities; they hold no lock and run on the calling thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/legal/acceptance.hpp"

namespace plivor::legal {

inline constexpr std::string_view commands_log_target = "plivor::commands::legal";
inline constexpr std::string_view legal_changed_event = "legal-changed";

// Sends an event to every window; an error text when it could not be sent.
using EmitEvent = std::function<std::expected<void, std::string>(std::string_view event, const nlohmann::ordered_json& payload)>;

nlohmann::ordered_json legal_status_command(const std::filesystem::path& data_dir, std::string_view language);

// Writes `legal.json`, then announces `legal-changed` {"required": …}; a failed announcement is
// logged and the fresh status is still the answer. `accepted_at` defaults to the clock.
std::expected<nlohmann::ordered_json, std::string> legal_accept_command(
    const std::filesystem::path& data_dir, std::string_view language, const EmitEvent& emit,
    std::optional<std::uint64_t> accepted_at = std::nullopt, const LegalLibrary& library = builtin_library());

// Logs, starts the orderly quit without waiting for it, and answers null.
nlohmann::ordered_json legal_decline_command(const std::function<void()>& spawn_quit_task);

}  // namespace plivor::legal
