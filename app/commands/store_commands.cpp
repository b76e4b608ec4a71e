/*
 * Answers the store's overview, detail, refresh and plugin install commands, and forwards progress
 * and changes to the windows. Each command decodes its arguments, takes the store client from the
 * state and awaits the store's own coroutine. Overview, refresh and install end in the same
 * function, which adds the reason for a catalog that is not fresh, so the settings window reads
 * one shape from all three.
 */
#include "app/commands/store_commands.hpp"

#include "app/commands/app_state.hpp"
#include "app/commands/arguments.hpp"
#include "core/json/typed_write.hpp"
#include "core/legal/acceptance.hpp"
#include "core/logging/log.hpp"
#include "core/store/install/install_plugin.hpp"
#include "core/store/client/item_detail.hpp"
#include "core/store/client/refresh.hpp"
#include "core/store/client/store_overview.hpp"

namespace plivor::app::commands {

namespace asio = boost::asio;
using nlohmann::ordered_json;

namespace {

// Turns a missing client into an error, so callers may dereference the handle once the result
// holds a value. In `**client` the first star opens the result, the second the handle.
std::expected<store::StoreClientHandle, std::string> store_of(const CallContext& call) {
  auto state = state_arg<AppState>(call, "state");
  if (!state) return std::unexpected(state.error());
  if (!(*state)->store) return std::unexpected(std::string(no_store_client_text));
  return (*state)->store;
}

// On the blocking pool: the overview reads every store plugin's folder.
asio::awaitable<CommandResult> store_overview(CallContext call) {
  auto client = store_of(call);
  if (!client) co_return std::unexpected(client.error());
  co_return store_overview_answer(**client, co_await store::build_store_overview_async(**client));
}

asio::awaitable<CommandResult> store_refresh(CallContext call) {
  auto client = store_of(call);
  if (!client) co_return std::unexpected(client.error());
  // There is no error branch for the refresh: how it went is read from the view's catalog state
  // and from `catalogProblem` in the answer.
  auto view = co_await store::refresh_catalog(*client);
  co_return store_overview_answer(**client, view);
}

asio::awaitable<CommandResult> store_detail(CallContext call) {
  const Args args{call.command, call.args, call.bytes_payload};
  auto kind = decode_arg<store::ItemKind>(args, "kind");
  if (!kind) co_return std::unexpected(kind.error());
  auto id = decode_arg<std::string>(args, "id");
  if (!id) co_return std::unexpected(id.error());
  auto client = store_of(call);
  if (!client) co_return std::unexpected(client.error());
  auto detail = co_await store::load_item_detail(*client, *kind, std::move(*id));
  if (!detail) co_return std::unexpected(detail.error().text());
  co_return json::to_ordered(*detail);
}

asio::awaitable<CommandResult> store_install_plugin(CallContext call) {
  const Args args{call.command, call.args, call.bytes_payload};
  auto id = decode_arg<std::string>(args, "id");
  if (!id) co_return std::unexpected(id.error());
  auto expected_version = decode_arg<std::string>(args, "expectedVersion");
  if (!expected_version) co_return std::unexpected(expected_version.error());
  auto confirm_modified = decode_arg<bool>(args, "confirmModified");
  if (!confirm_modified) co_return std::unexpected(confirm_modified.error());
  auto state = state_arg<AppState>(call, "state");
  if (!state) co_return std::unexpected(state.error());
  // The gate stands before the client lookup and before the install is created, so nothing is
  // begun without accepted terms. Malformed arguments are still reported ahead of it.
  if (!legal::terms_accepted((*state)->data_dir)) co_return std::unexpected(std::string(terms_not_accepted_text));
  auto client = store_of(call);
  if (!client) co_return std::unexpected(client.error());

  // One throttle for each install, held by shared pointer: if the progress callback is copied, the
  // copies go on thinning against the same state.
  auto throttle = std::make_shared<store::ProgressThrottle>();
  EmitToWindows emit = (*state)->emit;
  // Named first: g++ 12 destroys the owning arguments of an awaited temporary twice.
  auto installing = store::install_plugin(
      *client, {.id = *id, .expected_version = std::move(*expected_version), .confirm_modified = *confirm_modified},
      [throttle, emit](const store::InstallProgress& progress) { emit_store_progress(*throttle, emit, progress); });
  auto outcome = co_await std::move(installing);
  if (!outcome) co_return std::unexpected(outcome.error().text());
  // Not settled still counts as success: it is logged, and the overview is answered as usual. The
  // log needs `id`, which is why the request above copied it while the version was moved.
  if (!outcome->settled)
    logging::info(store_commands_target,
                  "installed from the store; the plugin is still starting (a first python run provisions its toolchain)",
                  {{"plugin", *id}});
  auto view = co_await store::build_store_overview_async(**client);
  co_return store_overview_answer(**client, view);
}

}  // namespace

// The throttle decides whether the callback runs, so a report it holds back is not even turned
// into JSON.
void emit_store_progress(store::ProgressThrottle& throttle, const EmitToWindows& emit, store::InstallProgress progress) {
  throttle.report(progress, [&](const store::InstallProgress& passed) {
    if (emit) emit(store_progress_event, json::to_ordered(passed));
  });
}

ordered_json store_overview_answer(store::StoreClient& client, const store::StoreOverview& view) {
  ordered_json out = json::to_ordered(view);
  std::optional<std::string> problem;
  if (view.catalog_state != store::CatalogState::fresh) {
    const std::string host = client.endpoint.host.value_or("");
    // "invalid" and "store.invalid" match; "notinvalid" does not, because the dot is part of the
    // suffix. An address without a host gives the empty text, which matches neither, and falls
    // through to the last problem.
    if (host == "invalid" || host.ends_with(".invalid")) {
      problem = "notConfigured";
    } else {
      // Refreshes can change the client's state meanwhile, so the problem is copied out under its
      // mutex. The lock ends with this block and is not taken for a fresh catalog.
      std::lock_guard lock(client.state_mutex);
      problem = client.state.last_problem.value_or("notChecked");
    }
  }
  // Written even without a problem, as null, so the member is present in every answer.
  out["catalogProblem"] = problem ? ordered_json(*problem) : ordered_json();
  return out;
}

ordered_json store_change_payload(const store::StoreChange& change) {
  ordered_json out;
  out["reason"] = std::string(json::enum_name(change.reason));
  out["catalogState"] = std::string(json::enum_name(change.catalog_state));
  return out;
}

asio::awaitable<void> forward_store_changes(runtime::BroadcastChannel<store::StoreChange>::Receiver changes,
                                            EmitToWindows emit) {
  for (;;) {
    auto change = co_await changes.recv();
    if (!change) {
      // Only closure ends the loop. The other error is a lag, after which the receiver is still
      // usable and the next change is awaited.
      if (std::holds_alternative<runtime::Closed>(change.error())) co_return;
      continue;
    }
    emit(store_changed_event, store_change_payload(*change));
  }
}

void bind_store_commands(Dispatcher& dispatcher) {
  dispatcher.bind_async("store_overview", store_overview);
  dispatcher.bind_async("store_refresh", store_refresh);
  dispatcher.bind_async("store_detail", store_detail);
  dispatcher.bind_async("store_install_plugin", store_install_plugin);
}

}  // namespace plivor::app::commands
