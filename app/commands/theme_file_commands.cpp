/*
 * Carries out the theme file commands a Dispatcher sends. The command bodies take the shared
 * AppState and their arguments from the CallContext, stop at the first failure and return its text
 * as the error. Path rules are left to theme_paths, and changes to the configuration go through
 * theme_save. Save, import and delete answer with the theme list read after the change. The
 * binding function at the end registers one body as synchronous and wraps the others as coroutines
 * that run their file work without suspending.
 */
#include "app/commands/theme_file_commands.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "app/commands/app_state.hpp"
#include "app/commands/arguments.hpp"
#include "app/commands/theme_paths.hpp"
#include "app/commands/theme_save.hpp"
#include "core/files/atomic_write.hpp"
#include "core/logging/log.hpp"
#include "core/theme_store/theme_file_store.hpp"
#include "core/theme_store/theme_list.hpp"

namespace plivor::app::commands {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using nlohmann::ordered_json;
using themes::ThemeIoError;

namespace {

constexpr std::string_view files_log_target = "plivor::commands::files";

std::string system_error_text(int error) { return std::error_code(error, std::system_category()).message(); }

// Built anew from the data folder and the current configuration at each call, so a command must
// call it after its change, not before.
ordered_json theme_list(const AppState& state) {
  return themes::theme_infos_to_json(themes::list_theme_infos(state.data_dir, state.current_config()));
}

std::expected<std::shared_ptr<AppState>, std::string> app_state(const CallContext& call) {
  return state_arg<AppState>(call, "state");
}

// The pointer is borrowed from the state, so callers keep their shared_ptr to AppState while using
// it. Without a loaded configuration, save and delete are refused here, before a theme file is
// touched.
std::expected<config::ConfigWatcher*, std::string> config_owner(const AppState& state) {
  if (!state.config) return std::unexpected(std::string("the configuration is not loaded; restart plivor"));
  return state.config.get();
}

// A folder that cannot be resolved does not fail the call: "effective" is then null and "error"
// holds the reason, otherwise "error" is null. With "exports" configured, a relative path, the
// answer has the text, a null "effective" and the message that the path is not absolute. The
// folder is not created here.
CommandResult get_theme_export_dir(const CallContext& call) {
  auto state = app_state(call);
  if (!state) return std::unexpected(state.error());
  const std::string configured = (*state)->current_config().theme_export_dir;
  auto resolved = resolve_theme_export_dir((*state)->data_dir, configured);
  ordered_json out;
  out["configured"] = configured;
  out["effective"] = resolved ? ordered_json(resolved->string()) : ordered_json();
  out["error"] = resolved ? ordered_json() : ordered_json(resolved.error());
  return out;
}

// Path and document are passed on as received, since write_theme_copy_file makes all the checks.
// Success is answered with JSON null.
CommandResult write_theme_copy_now(const CallContext& call) {
  const Args args{call.command, call.args, call.bytes_payload};
  auto path = decode_arg<std::string>(args, "path");
  if (!path) return std::unexpected(path.error());
  auto document = decode_arg<std::string>(args, "document");
  if (!document) return std::unexpected(document.error());
  auto state = app_state(call);
  if (!state) return std::unexpected(state.error());
  if (auto written = write_theme_copy_file((*state)->data_dir, *path, *document); !written)
    return std::unexpected(written.error());
  return ordered_json();
}

// The arguments both save commands share. Holding the shared_ptr keeps the state alive through the
// save and the list built after it.
struct SaveArgs {
  std::shared_ptr<AppState> state;
  std::string name;
  bool overwrite = false;
};

// The order state, name, overwrite decides which error is reported when several arguments are bad.
std::expected<SaveArgs, std::string> decode_save(const CallContext& call, const Args& args) {
  auto state = app_state(call);
  if (!state) return std::unexpected(state.error());
  auto name = decode_arg<std::string>(args, "name");
  if (!name) return std::unexpected(name.error());
  auto overwrite = decode_arg<bool>(args, "overwrite");
  if (!overwrite) return std::unexpected(overwrite.error());
  return SaveArgs{std::move(*state), std::move(*name), *overwrite};
}

// The save, then the refresh when the saved theme was already the active one.
std::expected<SaveOutcome, std::string> save_and_refresh(const SaveArgs& save) {
  auto config = config_owner(*save.state);
  if (!config) return std::unexpected(config.error());
  auto saved = save_current_look_as_theme(*save.state, **config, save.name, save.overwrite);
  // When the theme was already active, `theme` has the same value before and after the save, so
  // the name shows no change though the file's contents may differ. The refresh takes the
  // configuration lock itself and so comes after the save has released it.
  if (saved && saved->was_active) refresh_theme_if_active(*save.state, save.name);
  return saved;
}

CommandResult save_custom_theme_now(const CallContext& call) {
  const Args args{call.command, call.args, call.bytes_payload};
  auto save = decode_save(call, args);
  if (!save) return std::unexpected(save.error());
  if (auto saved = save_and_refresh(*save); !saved) return std::unexpected(saved.error());
  return theme_list(*save->state);
}

// Saves locally, then writes the same text to a path outside. The two can end differently: a
// failed save fails the call, while a failed copy leaves the call successful with its message in
// "fileError".
CommandResult save_theme_copy_now(const CallContext& call) {
  const Args args{call.command, call.args, call.bytes_payload};
  auto save = decode_save(call, args);
  if (!save) return std::unexpected(save.error());
  auto path = decode_arg<std::string>(args, "path");
  if (!path) return std::unexpected(path.error());
  // Both path checks come before the save, so a bad path leaves the theme file and the
  // configuration untouched.
  auto target = check_theme_file_name(*path);
  if (!target) return std::unexpected(target.error());
  // Refused before the save, as a bad name is.
  if (auto outside = check_outside_data_folder(save->state->data_dir, *target); !outside)
    return std::unexpected(outside.error());
  auto saved = save_and_refresh(*save);
  if (!saved) return std::unexpected(saved.error());
  ordered_json file_error;
  // The theme is saved and active by now, so an error returned here would wrongly tell the caller
  // that nothing was saved. The copy repeats the path checks, as folders may have changed
  // meanwhile, and adds the size limit and the strict parse.
  if (auto copied = write_theme_copy_file(save->state->data_dir, *path, saved->document); !copied) {
    logging::warn(files_log_target, "theme saved locally; writing its external copy failed", {{"error", copied.error()}});
    file_error = copied.error();
  }
  ordered_json out;
  out["themes"] = theme_list(*save->state);
  out["document"] = saved->document;
  out["path"] = *path;
  out["fileError"] = std::move(file_error);
  return out;
}

// The theme's name comes from the import, not from the caller. Importing does not activate the
// theme; the refresh matters when the import replaced the file of the active one.
CommandResult import_theme_now(const CallContext& call) {
  auto state = app_state(call);
  if (!state) return std::unexpected(state.error());
  const Args args{call.command, call.args, call.bytes_payload};
  auto path = decode_arg<std::string>(args, "path");
  if (!path) return std::unexpected(path.error());
  auto overwrite = decode_arg<bool>(args, "overwrite");
  if (!overwrite) return std::unexpected(overwrite.error());
  // Unlike the path of a theme copy, this one may start with "~/": with the data folder
  // /home/u/.plivor, "~/a.json" becomes /home/u/a.json.
  auto expanded = expand_user_path((*state)->data_dir, *path);
  if (!expanded) return std::unexpected(expanded.error());
  auto name = themes::import_theme_file((*state)->data_dir, *expanded, *overwrite);
  if (!name) return std::unexpected(name.error().text());
  refresh_theme_if_active(**state, *name);
  return theme_list(**state);
}

CommandResult theme_file_document_now(const CallContext& call) {
  auto state = app_state(call);
  if (!state) return std::unexpected(state.error());
  const Args args{call.command, call.args, call.bytes_payload};
  auto name = decode_arg<std::string>(args, "name");
  if (!name) return std::unexpected(name.error());
  // Held until the return, so a writer that takes the same lock cannot replace the file during the
  // load.
  const auto lock = themes::theme_io_lock();
  auto doc = themes::load_theme_document((*state)->data_dir, *name);
  if (!doc) return std::unexpected(doc.error().text());
  auto text = themes::serialize_theme_document(*doc);
  if (!text) return std::unexpected(text.error().text());
  // The answer is one JSON string holding the document's text, not a nested object.
  return ordered_json(std::move(*text));
}

CommandResult export_theme_now(const CallContext& call) {
  auto state = app_state(call);
  if (!state) return std::unexpected(state.error());
  const Args args{call.command, call.args, call.bytes_payload};
  auto name = decode_arg<std::string>(args, "name");
  if (!name) return std::unexpected(name.error());
  auto directory = decode_optional_arg<std::string>(args, "directory");
  if (!directory) return std::unexpected(directory.error());
  // The first star opens the expected, the second the optional. Only an absent directory falls
  // back to the configured folder; a blank one is passed on and resolves to themes/export in the
  // data folder.
  const std::string text = *directory ? **directory : (*state)->current_config().theme_export_dir;
  auto folder = resolve_theme_export_dir((*state)->data_dir, text);
  if (!folder) return std::unexpected(folder.error());
  auto written = export_theme_file((*state)->data_dir, *name, *folder);
  if (!written) return std::unexpected(written.error());
  return ordered_json(written->string());
}

CommandResult delete_theme_now(const CallContext& call) {
  auto state = app_state(call);
  if (!state) return std::unexpected(state.error());
  const Args args{call.command, call.args, call.bytes_payload};
  auto name = decode_arg<std::string>(args, "name");
  if (!name) return std::unexpected(name.error());
  auto config = config_owner(**state);
  if (!config) return std::unexpected(config.error());
  if (auto deleted = delete_theme_file(**state, **config, *name); !deleted) return std::unexpected(deleted.error());
  return theme_list(**state);
}

// The context is taken by value so that it lives in the coroutine's frame; a reference could
// dangle once the caller has returned.
asio::awaitable<CommandResult> run_inline(CommandResult (*body)(const CallContext&), CallContext call) {
  co_return body(call);
}

// The file work runs inline on the task's worker thread.
AsyncBody inline_async(CommandResult (*body)(const CallContext&)) {
  // The lambda is not a coroutine itself. It hands the function pointer over by value, so the
  // coroutine needs nothing from the closure after the call.
  return [body](CallContext call) { return run_inline(body, std::move(call)); };
}

}  // namespace

std::expected<fs::path, std::string> export_theme_file(const fs::path& data_dir, std::string_view name, const fs::path& folder) {
  const auto lock = themes::theme_io_lock();
  auto doc = themes::load_theme_document(data_dir, name);
  if (!doc) return std::unexpected(doc.error().text());
  auto text = themes::serialize_theme_document(*doc);
  if (!text) return std::unexpected(text.error().text());
  std::error_code ec;
  // Done after the load and the serialization, so an unknown theme leaves no empty folder behind.
  // A folder that already exists is no error.
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ThemeIoError::io("create export directory", folder, ec.message()).text());
  // Takes the first free number. With dusk.json and dusk-2.json present, n = 1 and n = 2 fail with
  // EEXIST and n = 3 creates dusk-3.json.
  for (unsigned long long n = 1;; ++n) {
    const fs::path candidate = folder / (std::string(name) + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".json");
    // Exclusive and never through a link: a dangling link or a file made meanwhile is passed over.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      // Only a taken name moves on to the next number. Any other error, such as a folder without
      // write permission, would come back for every candidate and keep the loop running forever.
      if (errno == EEXIST || errno == ELOOP) continue;
      return std::unexpected(ThemeIoError::io("write", candidate, system_error_text(errno)).text());
    }
    int failed = files::write_all_bytes(fd, *text);
    // Closing can report a write error that came late, so it counts as a failure too, but an
    // earlier write error is kept. The code is held in `failed` because the unlink below may
    // change errno.
    if (::close(fd) != 0 && failed == 0) failed = errno;
    if (failed != 0) {
      // A half-written export must not look like a finished one.
      ::unlink(candidate.c_str());
      return std::unexpected(ThemeIoError::io("write", candidate, system_error_text(failed)).text());
    }
    return candidate;
  }
}

void bind_theme_file_commands(Dispatcher& dispatcher) {
  // Bound as synchronous because it only reads the configuration and works on path text.
  dispatcher.bind_sync("get_theme_export_dir", get_theme_export_dir);
  dispatcher.bind_async("write_theme_copy", inline_async(write_theme_copy_now));
  dispatcher.bind_async("save_custom_theme", inline_async(save_custom_theme_now));
  dispatcher.bind_async("save_theme_copy", inline_async(save_theme_copy_now));
  dispatcher.bind_async("import_theme", inline_async(import_theme_now));
  dispatcher.bind_async("theme_file_document", inline_async(theme_file_document_now));
  dispatcher.bind_async("export_theme", inline_async(export_theme_now));
  dispatcher.bind_async("delete_theme", inline_async(delete_theme_now));
}

}  // namespace plivor::app::commands
