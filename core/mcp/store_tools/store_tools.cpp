/*
 * Connects the store tools to the store library. The bindings at the end fetch the client from the
 * server at call time and hand it over by value, so the coroutines keep their own handle and need
 * no reference to the server. Both installs first ask whether the terms were accepted; the
 * overview, refresh and detail calls do not. Store errors become RPC errors, while overview and
 * refresh have no error result.
 */
#include "core/mcp/store_tools/store_tools.hpp"

#include <string>
#include <utility>

#include "core/legal/acceptance.hpp"
#include "core/legal/install_gate.hpp"
#include "core/mcp/mcp_server.hpp"
#include "core/mcp/registrations.hpp"
#include "core/mcp/store_client_slot.hpp"
#include "core/store/install/install_plugin.hpp"
#include "core/store/client/item_detail.hpp"
#include "core/store/client/refresh.hpp"
#include "core/store/client/store_overview.hpp"
#include "core/store/themes/theme_install.hpp"

namespace plivor::mcp {

namespace {

// Makes no difference between kinds of store error: each is answered as kInvalidParams with its
// own text.
RpcError store_failure(const store::StoreError& error) { return RpcError{kInvalidParams, error.text(), {}}; }

// An empty result means the install may go on. Acceptance is looked up for the client's data
// directory on each call, so a later acceptance counts without a restart.
std::optional<RpcError> terms_gate(const store::StoreClient& client) {
  if (legal::terms_accepted(client.data_dir)) return std::nullopt;
  return RpcError{kInvalidParams, std::string(legal::terms_not_accepted_text), {}};
}

}  // namespace

store::StoreOverview store_overview(store::StoreClientHandle client) { return store::build_store_overview(*client); }

boost::asio::awaitable<store::StoreOverview> store_refresh(store::StoreClientHandle client) {
  auto refreshing = store::refresh_catalog(std::move(client));
  co_return co_await std::move(refreshing);
}

boost::asio::awaitable<std::expected<store::StoreDetail, RpcError>> store_detail(store::StoreClientHandle client,
                                                                                 StoreDetailParams params) {
  auto loading = store::load_item_detail(std::move(client), params.kind, std::move(params.id));
  auto detail = co_await std::move(loading);
  if (!detail) co_return std::unexpected(store_failure(detail.error()));
  co_return std::move(*detail);
}

boost::asio::awaitable<std::expected<store::InstallOutcome, RpcError>> store_install_plugin(
    store::StoreClientHandle client, std::shared_ptr<store::InstallHost> host, StoreInstallPluginParams params) {
  // Has to come before the moves below: it reads the client, and a refusal must be returned before
  // any install work is created.
  if (auto refused = terms_gate(*client)) co_return std::unexpected(std::move(*refused));
  store::PluginInstallRequest request{.id = std::move(params.id),
                                      .expected_version = std::move(params.expected_version),
                                      .confirm_modified = params.confirm_modified};
  // The windows learn of the install's end from its store change; its progress goes nowhere.
  auto discard = [](const store::InstallProgress&) {};
  // A null host picks the overload without one. The tool binding below passes null; a direct
  // caller may supply a host.
  auto installing = host ? store::install_plugin(std::move(client), std::move(host), std::move(request), discard)
                         : store::install_plugin(std::move(client), std::move(request), discard);
  auto outcome = co_await std::move(installing);
  if (!outcome) co_return std::unexpected(store_failure(outcome.error()));
  co_return std::move(*outcome);
}

boost::asio::awaitable<std::expected<ThemeInstallOutcome, RpcError>> store_install_theme(
    store::StoreClientHandle client, StoreInstallThemeParams params) {
  if (auto refused = terms_gate(*client)) co_return std::unexpected(std::move(*refused));
  const std::filesystem::path themes = client->data_dir / "themes";
  // The client is copied here, not moved, and the names in the outcome come from the installed
  // theme rather than from the request.
  auto installing = store::install_listed_theme(client, std::move(params.name), std::move(params.expected_version));
  auto installed = co_await std::move(installing);
  if (!installed) co_return std::unexpected(store_failure(installed.error()));
  // The path is put together from the installed name: a theme called "dusk" gives themes/dusk.json
  // under the data directory.
  co_return ThemeInstallOutcome{.name = installed->name,
                                .version = installed->version,
                                .path = (themes / (installed->name + ".json")).string(),
                                .active = installed->active};
}

void bind_store_tools(ToolBodies& bodies) {
  bodies.bind<"store_overview">([](const McpServer& server) { return store_overview(server.store_client()); });
  bodies.bind<"store_refresh">([](const McpServer& server) { return store_refresh(server.store_client()); });
  bodies.bind<"store_detail">([](const McpServer& server, StoreDetailParams params) {
    return store_detail(server.store_client(), std::move(params));
  });
  // Passes no host, so an install started through this tool takes the overload without one.
  bodies.bind<"store_install_plugin">([](const McpServer& server, StoreInstallPluginParams params) {
    return store_install_plugin(server.store_client(), nullptr, std::move(params));
  });
  bodies.bind<"store_install_theme">([](const McpServer& server, StoreInstallThemeParams params) {
    return store_install_theme(server.store_client(), std::move(params));
  });
}

}  // namespace plivor::mcp
