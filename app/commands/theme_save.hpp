// Saving the current look as a drop-in theme and deleting a drop-in theme: the work under the
// configuration owner's lock, with the roll back of a save whose activation or commit failed and
// the restore of a fall-back whose delete failed. The lock order is the configuration first, then
// the theme file lock (taken inside the theme file store). Any thread; the file work is inline.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/commands/app_state.hpp"
#include "core/config/config_store.hpp"

namespace plivor::app::commands {

struct SaveOutcome {
  bool was_active = false;  // `theme` already named the theme before the save
  std::string document;     // the saved document text
};

// Writes `themes/<name>.json` from the active theme's tokens with the overrides over them and the
// captured settings, then activates it; on a failed activation or commit the file is rolled back.
std::expected<SaveOutcome, std::string> save_current_look_as_theme(const AppState& state, config::ConfigWatcher& config,
                                                                   std::string_view name, bool overwrite);

// `theme` set to the name on a copy: tokens emptied, the theme's own settings applied.
std::expected<config::PlivorConfig, std::string> set_active_theme(const std::filesystem::path& data_dir,
                                                                  const config::PlivorConfig& config, std::string_view name);

// Sends `theme-changed` when the configured theme is the name; the configuration lock is held
// while sending.
void refresh_theme_if_active(const AppState& state, std::string_view name);

struct FallBack {
  bool changed = false;  // false: `theme` was not the name and nothing was written
  config::PlivorConfig previous;
  config::PlivorConfig current;
};

// Under the configuration lock: when `theme` is the name, `default` is activated and committed.
std::expected<FallBack, std::string> fall_back_to_default_theme(const std::filesystem::path& data_dir,
                                                                config::ConfigWatcher& config, std::string_view name);

// The fall-back, the delete and the second fall-back; a failed delete puts a fall-back back
// unless the configuration changed in between.
std::expected<void, std::string> delete_theme_file(const AppState& state, config::ConfigWatcher& config, std::string_view name);

namespace detail {
// Called where another command's change may come in between two lock holds: "commit failed"
// (a save, before it decides on the roll back) and "fallen back" (a delete, before the file is
// removed). Tests put their concurrent change here; nullptr removes it.
using ThemeStepHook = void (*)(std::string_view step);
void set_theme_step_hook(ThemeStepHook hook);
}  // namespace detail

}  // namespace plivor::app::commands
