/*
 * Keeps theme files and the active theme in step. The work runs in callbacks given to
 * ConfigWatcher::update, which receive the current configuration and return the one to commit. A
 * save writes the file first and undoes it if activation or commit fails; a delete moves the
 * configuration to the default theme first and puts it back if the file cannot be removed. The
 * lock is free between two updates, so a later callback looks at the configuration again before it
 * acts.
 */
#include "app/commands/theme_save.hpp"

#include <atomic>
#include <optional>
#include <utility>
#include <variant>

#include "app/commands/config_listener.hpp"
#include "core/config/config_json.hpp"
#include "core/config/config_paths.hpp"
#include "core/fonts/font_slots.hpp"
#include "core/store/client/store_client.hpp"
#include "core/theme_store/theme_file_store.hpp"
#include "core/theme_store/theme_settings_capture.hpp"
#include "core/themes/dropin_themes.hpp"

namespace plivor::app::commands {

namespace fs = std::filesystem;
using config::ConfigError;
using config::PlivorConfig;

namespace {

// Index 0 is the refusal the callback itself returned; the other alternative is a ConfigError from
// the update.
template <class E>
std::string error_text(const std::variant<E, ConfigError>& error) {
  if (const auto* own = std::get_if<0>(&error)) return *own;
  return std::get<ConfigError>(error).message();
}

// The message that caused a roll back, with what the undo of the theme file found.
std::string rolled_back(std::string message, const themes::ThemeFileWrite& write) {
  // Three results: an error means the undo failed, false means the file no longer held what was
  // written and was left alone, and true leaves the message as it is.
  auto undone = themes::undo_theme_file_write(write);
  if (!undone) return message + "; additionally failed to restore the theme file: " + undone.error().text();
  if (!*undone) return message + "; the theme file changed concurrently, so its newer contents were kept";
  return message;
}

themes::ThemeDocument current_look(const fs::path& data_dir, const PlivorConfig& config) {
  themes::ThemeDocument doc;
  doc.tokens = themes::resolve_theme_tokens(data_dir, config.theme);
  // Overrides go in after the theme's tokens and replace equal keys: if the theme sets a token to
  // blue and the override to red, the document holds red. Font tokens are canonicalized
  // afterwards, so both sources are covered.
  for (const auto& [token, value] : config.appearance.tokens) doc.tokens[token] = value;
  fonts::canonicalize_font_tokens(doc.tokens);
  for (auto& [path, value] : themes::settings_paths_to_json_pointers(config::config_to_value(config)))
    doc.settings[path] = std::move(value);
  return doc;
}

using Next = std::expected<std::pair<PlivorConfig, int>, std::string>;

std::atomic<detail::ThemeStepHook> step_hook{nullptr};

void between_steps(std::string_view step) {
  // Loaded once into a local, so a hook removed by another thread cannot turn null between the
  // test and the call.
  if (auto hook = step_hook.load()) hook(step);
}

}  // namespace

void detail::set_theme_step_hook(ThemeStepHook hook) { step_hook.store(hook); }

// Commits nothing: the result takes effect only when an update callback returns it.
std::expected<PlivorConfig, std::string> set_active_theme(const fs::path& data_dir, const PlivorConfig& config,
                                                          std::string_view name) {
  auto next = config::set_config_value(data_dir, config, "theme", nlohmann::json(std::string(name)));
  if (!next) return std::unexpected(next.error().message());
  return std::move(next->config);
}

void refresh_theme_if_active(const AppState& state, std::string_view name) {
  if (!state.emit) return;
  const EventEmitter emit = [&state](std::string_view event, const nlohmann::ordered_json& payload) -> PortResult {
    state.emit(event, payload);
    return {};
  };
  if (!state.config) {
    if (state.current_config().theme == name) emit_theme_changed(emit, state.data_dir, std::string(name));
    return;
  }
  (void)state.config->update([&](const PlivorConfig& current) -> Next {
    // Compared and sent inside the callback, so the active theme cannot change between the two.
    // The configuration is returned unchanged.
    if (current.theme == name) emit_theme_changed(emit, state.data_dir, std::string(name));
    return std::pair{current, 0};
  });
}

std::expected<SaveOutcome, std::string> save_current_look_as_theme(const AppState& state, config::ConfigWatcher& config,
                                                                   std::string_view name, bool overwrite) {
  // Kept outside the callback because the commit happens after the callback returns, and a failed
  // commit still needs this record to undo the file.
  std::optional<themes::ThemeFileWrite> write;
  SaveOutcome outcome;
  auto saved = config.update([&](const PlivorConfig& current) -> Next {
    const themes::ThemeDocument doc = current_look(state.data_dir, current);
    // A trial run whose text is dropped: a document that cannot be serialized is refused before
    // anything is on disk.
    if (auto text = themes::serialize_theme_document(doc); !text) return std::unexpected(text.error().text());
    auto written = themes::write_theme_file(state.data_dir, name, doc, overwrite);
    if (!written) return std::unexpected(written.error().text());
    write = std::move(*written);
    auto next = set_active_theme(state.data_dir, current, name);
    if (!next) return std::unexpected(rolled_back(next.error(), *write));
    outcome.was_active = current.theme == name;
    outcome.document = write->written;
    return std::pair{std::move(*next), 0};
  });
  if (saved) return outcome;
  // A refusal from the callback has already undone any file it wrote, so only a failed commit goes
  // on to the roll back below.
  if (!std::holds_alternative<ConfigError>(saved.error())) return std::unexpected(error_text(saved.error()));

  // The commit failed: decide again under the lock, as another change may have come in.
  const std::string failed = std::get<ConfigError>(saved.error()).message();
  between_steps("commit failed");
  std::string answer;
  (void)config.update([&](const PlivorConfig& current) -> Next {
    // If the theme became active since the save, undoing the file could leave the configuration
    // naming a theme that is gone. If it was active before, the undo brings back its earlier
    // contents, so the roll back goes ahead.
    if (!outcome.was_active && current.theme == name) {
      answer = failed + "; the theme was activated concurrently, so its file was kept";
    } else {
      answer = rolled_back(failed, *write);
    }
    return std::pair{current, 0};
  });
  return std::unexpected(answer);
}

std::expected<FallBack, std::string> fall_back_to_default_theme(const fs::path& data_dir, config::ConfigWatcher& config,
                                                                std::string_view name) {
  FallBack out;
  auto done = config.update([&](const PlivorConfig& current) -> Next {
    if (current.theme != name) return std::pair{current, 0};
    auto next = set_active_theme(data_dir, current, "default");
    if (!next) return std::unexpected(next.error());
    // Set before the commit, but a failed commit returns the error instead of `out`, so callers
    // see true only for a committed change.
    out.changed = true;
    out.previous = current;
    out.current = *next;
    return std::pair{std::move(*next), 0};
  });
  if (!done) return std::unexpected(error_text(done.error()));
  return out;
}

// The configuration leaves the theme before its file goes, so a successful delete does not leave
// it naming a missing theme.
std::expected<void, std::string> delete_theme_file(const AppState& state, config::ConfigWatcher& config, std::string_view name) {
  auto first = fall_back_to_default_theme(state.data_dir, config, name);
  if (!first) return std::unexpected(first.error());
  between_steps("fallen back");
  auto deleted = themes::delete_dropin_theme(state.data_dir, name);
  if (deleted) {
    // Catches an activation of the same theme between the first fall-back and the delete.
    if (auto second = fall_back_to_default_theme(state.data_dir, config, name); !second)
      return std::unexpected(second.error());
    if (state.store) store::broadcast_store_change(*state.store, store::StoreChangeReason::remove);
    return {};
  }
  const std::string failed = deleted.error().text();
  // Without a fall-back the configuration was not touched, so there is nothing to restore.
  if (!first->changed) return std::unexpected(failed);
  std::string answer = failed;
  auto restored = config.update([&](const PlivorConfig& current) -> Next {
    // The whole configuration is put back, so it must still equal the one the fall-back committed.
    // If another command has changed a setting since, restoring `previous` would wipe out that
    // change.
    if (config::config_eq(current, first->current)) return std::pair{first->previous, 0};
    answer = failed + "; the config changed concurrently, so the active theme was left on default instead of overwriting "
                      "that newer change";
    return std::pair{current, 0};
  });
  if (!restored) answer = failed + "; additionally failed to restore the active theme: " + error_text(restored.error());
  return std::unexpected(answer);
}

}  // namespace plivor::app::commands
