#include "core/mcp/mcp_server.hpp"

#include "core/mcp/prompts.hpp"
#include "core/mcp/registrations.hpp"

namespace plivor::mcp {

McpServer McpServer::create(std::filesystem::path data_dir, std::shared_ptr<config::ConfigWatcher> config,
                            std::shared_ptr<providers::ProviderHub> providers, plugins::StartedSupervisor supervisor,
                            shortcuts::ShortcutServiceHandle shortcuts, capture::CaptureSender capture_tx) {
  return create_with_routers(std::move(data_dir), std::move(config), std::move(providers), std::move(supervisor),
                             std::move(shortcuts), std::move(capture_tx), build_tool_router(), build_prompt_router());
}

McpServer McpServer::create_with_routers(std::filesystem::path data_dir, std::shared_ptr<config::ConfigWatcher> config,
                                         std::shared_ptr<providers::ProviderHub> providers,
                                         plugins::StartedSupervisor supervisor,
                                         shortcuts::ShortcutServiceHandle shortcuts, capture::CaptureSender capture_tx,
                                         ToolRouter tools, PromptRouter prompts) {
  McpServer server;
  server.data_dir_ = std::move(data_dir);
  server.config_ = std::move(config);
  server.providers_ = std::move(providers);
  server.supervisor_ = std::move(supervisor);
  server.shortcuts_ = std::move(shortcuts);
  server.capture_tx_ = std::move(capture_tx);
  server.tool_router_ = std::move(tools);
  server.prompt_router_ = std::move(prompts);
  server.lists_ = std::make_shared<const PreparedLists>(prepare_lists(server.tool_router_, server.prompt_router_));
  return server;
}

McpServer McpServer::with_store_client(store::StoreClientHandle client) && {
  store_client_ = std::move(client);
  return std::move(*this);
}

}  // namespace plivor::mcp
