#pragma once
// The store tools: the store view, a catalog refresh, one item with its README and releases, and
// the installs of a listed plugin or theme at the version the agent was shown. Every store
// failure is an invalid-params error carrying the store's own text; the installs pass the
// terms-of-use gate first, like every install the windows start.
//
// Threads: the bodies run on the call's task and suspend on the store's locks and the network;
// the install slot is only ever tried, so a second install is refused at once.

#include <expected>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "core/mcp/catalogue/store_types.hpp"
#include "core/mcp/rpc_error.hpp"
#include "core/store/install/install_host.hpp"
#include "core/store/client/store_client.hpp"

namespace plivor::mcp {

class McpServer;
class ToolBodies;

store::StoreOverview store_overview(store::StoreClientHandle client);
boost::asio::awaitable<store::StoreOverview> store_refresh(store::StoreClientHandle client);
boost::asio::awaitable<std::expected<store::StoreDetail, RpcError>> store_detail(store::StoreClientHandle client,
                                                                                 StoreDetailParams params);
// `host` stands in for the client's supervisor; none: the supervisor.
boost::asio::awaitable<std::expected<store::InstallOutcome, RpcError>> store_install_plugin(
    store::StoreClientHandle client, std::shared_ptr<store::InstallHost> host, StoreInstallPluginParams params);
boost::asio::awaitable<std::expected<ThemeInstallOutcome, RpcError>> store_install_theme(
    store::StoreClientHandle client, StoreInstallThemeParams params);

// Binds the five tools; the route has checked that the server holds a store client.
void bind_store_tools(ToolBodies& bodies);

}  // namespace plivor::mcp
