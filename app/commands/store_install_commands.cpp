/*
 * Installs store themes and local plugin ZIPs, and shows a theme preview or a ZIP's inspection
 * beforehand. Each command decodes its arguments, fetches state and store client together, passes
 * its checks and only then creates and awaits the store's coroutine. A theme install answers a
 * rebuilt overview, the others answer their own result as JSON. The ZIP install also reports
 * progress to one window while it runs, and a report that cannot be delivered is logged without
 * failing the install.
 */
#include "app/commands/store_install_commands.hpp"

#include <filesystem>

#include "app/commands/app_state.hpp"
#include "app/commands/arguments.hpp"
#include "app/commands/store_commands.hpp"
#include "core/json/typed_write.hpp"
#include "core/legal/acceptance.hpp"
#include "core/logging/log.hpp"
#include "core/store/local/local_install.hpp"
#include "core/store/local/local_zip.hpp"
#include "core/store/client/refresh.hpp"
#include "core/store/themes/theme_install.hpp"

namespace plivor::app::commands {

namespace asio = boost::asio;

namespace {

// The state is kept beside the client because the commands also need its data folder for the terms
// check and, for a ZIP install, its emitter for progress.
struct StoreCall {
  std::shared_ptr<AppState> state;
  store::StoreClientHandle client;
};

// Success guarantees that both pointers are set, so callers dereference them without another test.
// The copies also keep both objects alive across the awaits.
std::expected<StoreCall, std::string> store_call(const CallContext& call) {
  auto state = state_arg<AppState>(call, "state");
  if (!state) return std::unexpected(state.error());
  if (!(*state)->store) return std::unexpected("the Community Store client is not available");
  return StoreCall{*state, (*state)->store};
}

asio::awaitable<CommandResult> store_install_theme(CallContext call) {
  const Args args{call.command, call.args, call.bytes_payload};
  auto name = decode_arg<std::string>(args, "name");
  if (!name) co_return std::unexpected(name.error());
  auto expected_version = decode_arg<std::string>(args, "expectedVersion");
  if (!expected_version) co_return std::unexpected(expected_version.error());
  auto store = store_call(call);
  if (!store) co_return std::unexpected(store.error());
  // The data folder comes from the looked-up state, so this check follows `store_call`: a missing
  // client is reported before terms that are not accepted.
  if (!legal::terms_accepted(store->state->data_dir)) co_return std::unexpected(std::string(terms_not_accepted_text));
  // Each awaited call is made apart from its wait: g++ 12 destroys the arguments of an awaited
  // call twice.
  auto installing = store::install_listed_theme(store->client, std::move(*name), std::move(*expected_version));
  auto installed = co_await std::move(installing);
  if (!installed) co_return std::unexpected(installed.error().text());
  // Built only after the install has succeeded, so the answer describes the store with the new
  // theme in place.
  auto view = co_await store::build_store_overview_async(*store->client);
  co_return store_overview_answer(*store->client, view);
}

// Answers the preview's own JSON instead of an overview. Unlike the other three commands here, it
// does not ask for accepted terms.
asio::awaitable<CommandResult> store_theme_preview(CallContext call) {
  const Args args{call.command, call.args, call.bytes_payload};
  auto name = decode_arg<std::string>(args, "name");
  if (!name) co_return std::unexpected(name.error());
  auto expected_commit = decode_arg<std::string>(args, "expectedCommit");
  if (!expected_commit) co_return std::unexpected(expected_commit.error());
  auto store = store_call(call);
  if (!store) co_return std::unexpected(store.error());
  auto previewing = store::store_theme_preview(store->client, std::move(*name), std::move(*expected_commit));
  auto preview = co_await std::move(previewing);
  if (!preview) co_return std::unexpected(preview.error().text());
  co_return themes::theme_preview_to_json(*preview);
}

asio::awaitable<CommandResult> inspect_plugin_zip(CallContext call) {
  const Args args{call.command, call.args, call.bytes_payload};
  auto path = decode_arg<std::string>(args, "path");
  if (!path) co_return std::unexpected(path.error());
  auto store = store_call(call);
  if (!store) co_return std::unexpected(store.error());
  if (!legal::terms_accepted(store->state->data_dir)) co_return std::unexpected(std::string(terms_not_accepted_text));
  // A relative path such as "plugin.zip" would depend on the process's working directory, so it is
  // refused before a file is opened.
  if (!std::filesystem::path(*path).is_absolute()) co_return std::unexpected(std::string(absolute_zip_path_text));
  auto inspecting = store::inspect_local_plugin_zip(store->client, std::filesystem::path(*path));
  auto inspection = co_await std::move(inspecting);
  if (!inspection) co_return std::unexpected(inspection.error().text());
  co_return json::to_ordered(*inspection);
}

// Repeats the terms and path checks of `inspect_plugin_zip`, because a window can call either
// command without the other. The archive's SHA-256 is a required argument, whereas an absent
// `previousDigest` is passed on as no value and not as an empty text.
asio::awaitable<CommandResult> install_plugin_zip(CallContext call) {
  const Args args{call.command, call.args, call.bytes_payload};
  auto path = decode_arg<std::string>(args, "path");
  if (!path) co_return std::unexpected(path.error());
  auto archive_sha256 = decode_arg<std::string>(args, "archiveSha256");
  if (!archive_sha256) co_return std::unexpected(archive_sha256.error());
  auto previous_digest = decode_optional_arg<std::string>(args, "previousDigest");
  if (!previous_digest) co_return std::unexpected(previous_digest.error());
  auto store = store_call(call);
  if (!store) co_return std::unexpected(store.error());
  if (!legal::terms_accepted(store->state->data_dir)) co_return std::unexpected(std::string(terms_not_accepted_text));
  if (!std::filesystem::path(*path).is_absolute()) co_return std::unexpected(std::string(absolute_zip_path_text));
  // The callback owns a shared pointer to the state, so the state outlives every progress report.
  // No throttle sits in between on this side: each report that arrives is passed on.
  auto installing = store::install_local_plugin(
      store->client,
      {.zip = std::filesystem::path(*path), .archive_sha256 = std::move(*archive_sha256),
       .previous_digest = std::move(*previous_digest)},
      [state = store->state](const store::InstallProgress& progress) { emit_zip_install_progress(*state, progress); });
  auto installed = co_await std::move(installing);
  if (!installed) co_return std::unexpected(installed.error().text());
  co_return json::to_ordered(*installed);
}

}  // namespace

// Runs inside the install's progress callback, so a failed delivery ends in a warning here and is
// not handed back to the installer.
void emit_zip_install_progress(const AppState& state, const store::InstallProgress& progress) {
  // Starts out as an error, so a state without an emitter skips the send and still reaches the
  // warning with this text. A call to the emitter replaces it with the real result.
  std::expected<void, std::string> sent = std::unexpected(std::string("no window can be reached"));
  // Writing the JSON or calling the emitter may throw. Caught here, a standard exception becomes
  // the logged text; let through, it would unwind into the running install.
  try {
    if (state.emit_to) sent = state.emit_to(zip_install_progress_window, store_progress_event, json::to_ordered(progress));
  } catch (const std::exception& e) {
    sent = std::unexpected(std::string(e.what()));
  }
  if (!sent)
    logging::warn(plugin_import_log_target, "could not report ZIP install progress", {{"error", sent.error()}});
}

// All four bodies are coroutines that await the store, hence the async bindings.
void bind_store_install_commands(Dispatcher& dispatcher) {
  dispatcher.bind_async("store_install_theme", store_install_theme);
  dispatcher.bind_async("store_theme_preview", store_theme_preview);
  dispatcher.bind_async("inspect_plugin_zip", inspect_plugin_zip);
  dispatcher.bind_async("install_plugin_zip", install_plugin_zip);
}

}  // namespace plivor::app::commands
