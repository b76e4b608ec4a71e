/*
 * Puts a server together from the handles it is given and leaves its tool and prompt routers
 * unbuilt until they are first asked for. Both create functions wrap a closure that yields the
 * router pair in a LazyRouters and pass it on to assemble(), which stores it without running it.
 * The first get() runs the closure, prepares the lists from the routers and keeps all three; later
 * calls return the same object. The with_ functions consume the server and return it, so they
 * chain onto a create call.
 */
#include "core/mcp/mcp_server.hpp"

#include "core/mcp/prompts.hpp"
#include "core/mcp/registrations.hpp"

namespace plivor::mcp {

McpServer McpServer::create(std::filesystem::path data_dir, std::shared_ptr<config::ConfigWatcher> config,
                            std::shared_ptr<providers::ProviderHub> providers, std::shared_ptr<plugins::PluginSupervisor> supervisor,
                            shortcuts::ShortcutServiceHandle shortcuts, capture::CaptureSender capture_tx) {
  return assemble(std::move(data_dir), std::move(config), std::move(providers), std::move(supervisor),
                  std::move(shortcuts), std::move(capture_tx), std::make_shared<const LazyRouters>([] {
                    return std::pair{build_tool_router(), build_prompt_router()};
                  }));
}

McpServer McpServer::create_with_routers(std::filesystem::path data_dir, std::shared_ptr<config::ConfigWatcher> config,
                                         std::shared_ptr<providers::ProviderHub> providers,
                                         std::shared_ptr<plugins::PluginSupervisor> supervisor,
                                         shortcuts::ShortcutServiceHandle shortcuts, capture::CaptureSender capture_tx,
                                         ToolRouter tools, PromptRouter prompts) {
  auto routers = std::make_shared<const LazyRouters>(
      [tools = std::move(tools), prompts = std::move(prompts)] { return std::pair{tools, prompts}; });
  return assemble(std::move(data_dir), std::move(config), std::move(providers), std::move(supervisor),
                  std::move(shortcuts), std::move(capture_tx), std::move(routers));
}

McpServer McpServer::assemble(std::filesystem::path data_dir, std::shared_ptr<config::ConfigWatcher> config,
                              std::shared_ptr<providers::ProviderHub> providers, std::shared_ptr<plugins::PluginSupervisor> supervisor,
                              shortcuts::ShortcutServiceHandle shortcuts, capture::CaptureSender capture_tx,
                              std::shared_ptr<const LazyRouters> routers) {
  McpServer server;
  server.data_dir_ = std::move(data_dir);
  server.config_ = std::move(config);
  server.providers_ = std::move(providers);
  server.supervisor_ = std::move(supervisor);
  server.shortcuts_ = std::move(shortcuts);
  server.capture_tx_ = std::move(capture_tx);
  server.routers_ = std::move(routers);
  return server;
}

// Callers that arrive during the first build block in call_once until it is done, so built_ is set
// before it is dereferenced.
const LazyRouters::Built& LazyRouters::get() const {
  std::call_once(once_, [this] {
    auto [tools, prompts] = build_();
    // Frees what the closure captured, such as the ready-made routers from create_with_routers.
    build_ = nullptr;
    // Must come before the moves below, which empty both routers.
    PreparedLists lists = prepare_lists(tools, prompts);
    built_.emplace(Built{std::move(tools), std::move(prompts), std::move(lists)});
    // Set last, with release order, so an acquire load that sees true also sees built_ complete.
    built_flag_.store(true, std::memory_order_release);
  });
  return *built_;
}

McpServer McpServer::with_store_client(store::StoreClientHandle client) && {
  store_client_ = std::move(client);
  return std::move(*this);
}

McpServer McpServer::with_blocking_pool(runtime::Runtime& runtime) && {
  // Only the address is kept, so the runtime must outlive the server.
  blocking_ = &runtime;
  return std::move(*this);
}

}  // namespace plivor::mcp
