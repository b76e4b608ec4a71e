// The window and settings queries without arguments: `focus_bar` gives the calling window the
// keyboard focus; `get_system_settings`, `get_audio_settings` and `list_themes` answer a
// read-only snapshot from the configuration and the data folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/app_state.hpp"
#include "app/commands/dispatcher.hpp"

namespace plivor::app::commands {

// The languages the settings window offers: "en", "de" and the stem of every entry of
// `locales_dir` whose extension is exactly "json" and whose stem is UTF-8, in byte order
// without repeats. An unreadable folder adds nothing.
std::vector<std::string> offered_languages(const std::filesystem::path& locales_dir);

// {updateChannel, languages, mcp: {enabled, port, serving}, updatedFrom, rendering}, in that
// order; `serving` says whether the MCP server answers in this run, `updatedFrom` is the version
// an update replaced (null when this run follows none), `rendering` is {mode, startupMode,
// applied} from the start-up report, null without one.
nlohmann::ordered_json system_settings(const AppState& state);

// Binds focus_bar, get_system_settings, get_audio_settings and list_themes; the queries take
// AppState (`state`).
void bind_settings_queries(Dispatcher& dispatcher);

}  // namespace plivor::app::commands
