// The store commands that install or look at what an install would bring: `store_install_theme`
// and `store_theme_preview` of a listed theme, and `inspect_plugin_zip` and `install_plugin_zip`
// of a plugin ZIP the user picked. The installing ones answer the terms-of-use gate first; all
// reach the store client through AppState (`state`).
#pragma once

#include <string_view>

#include "app/commands/app_state.hpp"
#include "app/commands/dispatcher.hpp"
#include "core/store/view.hpp"

namespace plivor::app::commands {

inline constexpr std::string_view absolute_zip_path_text = "Choose an absolute ZIP path";

inline constexpr std::string_view plugin_import_log_target = "plivor::commands::plugin_import";
// Only the window that asked for the ZIP install hears of its progress.
inline constexpr std::string_view zip_install_progress_window = "settings";

void bind_store_install_commands(Dispatcher& dispatcher);

// "store-progress" with the record to the settings window; a failure to send is logged at warn
// and the install goes on.
void emit_zip_install_progress(const AppState& state, const store::InstallProgress& progress);

}  // namespace plivor::app::commands
