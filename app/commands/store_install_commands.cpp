#include "app/commands/store_install_commands.hpp"

#include <filesystem>

#include "app/commands/app_state.hpp"
#include "app/commands/arguments.hpp"
#include "app/commands/store_commands.hpp"
#include "core/json/typed_write.hpp"
#include "core/legal/acceptance.hpp"
#include "core/store/local/local_zip.hpp"
#include "core/store/refresh.hpp"
#include "core/store/themes/theme_install.hpp"

namespace plivor::app::commands {

namespace asio = boost::asio;

namespace {

struct StoreCall {
  std::shared_ptr<AppState> state;
  store::StoreClientHandle client;
};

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
  if (!legal::terms_accepted(store->state->data_dir)) co_return std::unexpected(std::string(terms_not_accepted_text));
  // Each awaited call is made apart from its wait: g++ 12 destroys the arguments of an awaited
  // call twice.
  auto installing = store::install_listed_theme(store->client, std::move(*name), std::move(*expected_version));
  auto installed = co_await std::move(installing);
  if (!installed) co_return std::unexpected(installed.error().text());
  co_return json::to_ordered(co_await store::build_store_overview_async(*store->client));
}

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
  if (!std::filesystem::path(*path).is_absolute()) co_return std::unexpected(std::string(absolute_zip_path_text));
  auto inspecting = store::inspect_local_plugin_zip(store->client, std::filesystem::path(*path));
  auto inspection = co_await std::move(inspecting);
  if (!inspection) co_return std::unexpected(inspection.error().text());
  co_return json::to_ordered(*inspection);
}

}  // namespace

void bind_store_install_commands(Dispatcher& dispatcher) {
  dispatcher.bind_async("store_install_theme", store_install_theme);
  dispatcher.bind_async("store_theme_preview", store_theme_preview);
  dispatcher.bind_async("inspect_plugin_zip", inspect_plugin_zip);
}

}  // namespace plivor::app::commands
