// The store commands that install or look at what an install would bring: `store_install_theme`
// and `store_theme_preview` of a listed theme, and `inspect_plugin_zip` of a plugin ZIP the user
// picked. The installing ones answer the terms-of-use gate first; all reach the store client
// through AppState (`state`).
#pragma once

#include <string_view>

#include "app/commands/dispatcher.hpp"

namespace plivor::app::commands {

inline constexpr std::string_view absolute_zip_path_text = "Choose an absolute ZIP path";

void bind_store_install_commands(Dispatcher& dispatcher);

}  // namespace plivor::app::commands
