#pragma once
// The MCP server state: the data folder, the shared service handles the tool bodies reach, and
// the tool and prompt routers. Built once on the setup thread; read-only afterwards. Each
// session works on its own copy; copies share the handles and the routes.
//
// Threads: after construction, any thread may read a copy; nothing in it changes.

#include "core/capture/capture_request.hpp"
#include "core/config/config_store.hpp"
#include "core/mcp/tool_router.hpp"
#include "core/plugins/supervisor/supervisor.hpp"
#include "core/providers/hub.hpp"
#include "core/shortcuts/shortcut_service.hpp"
#include "core/store/store_client.hpp"

#include <filesystem>
#include <memory>

namespace plivor::mcp {

// The `tools/list` and `prompts/list` results as compact text, old-style [0] and new-style [1].
struct PreparedLists {
  std::shared_ptr<const std::string> tools[2];
  std::shared_ptr<const std::string> prompts[2];
};
PreparedLists prepare_lists(const ToolRouter& tools, const PromptRouter& prompts);

class McpServer {
 public:
  // Registers every tool group and the prompts, then assembles the state with no store client.
  static McpServer create(std::filesystem::path data_dir, std::shared_ptr<config::ConfigWatcher> config,
                          std::shared_ptr<providers::ProviderHub> providers, plugins::StartedSupervisor supervisor,
                          shortcuts::ShortcutServiceHandle shortcuts, capture::CaptureSender capture_tx);
  // The same with routers of the caller's own (tests, tools under construction).
  static McpServer create_with_routers(std::filesystem::path data_dir, std::shared_ptr<config::ConfigWatcher> config,
                                       std::shared_ptr<providers::ProviderHub> providers,
                                       plugins::StartedSupervisor supervisor, shortcuts::ShortcutServiceHandle shortcuts,
                                       capture::CaptureSender capture_tx, ToolRouter tools, PromptRouter prompts);

  // Replaces the store client handle; setup calls it right after create().
  McpServer with_store_client(store::StoreClientHandle client) &&;

  const std::filesystem::path& data_dir() const { return data_dir_; }
  const std::shared_ptr<config::ConfigWatcher>& config() const { return config_; }
  const std::shared_ptr<providers::ProviderHub>& providers() const { return providers_; }
  const plugins::StartedSupervisor& supervisor() const { return supervisor_; }
  const shortcuts::ShortcutServiceHandle& shortcuts() const { return shortcuts_; }
  const capture::CaptureSender& capture_tx() const { return capture_tx_; }
  const store::StoreClientHandle& store_client() const { return store_client_; }
  const ToolRouter& tool_router() const { return tool_router_; }
  const PromptRouter& prompt_router() const { return prompt_router_; }
  // The routers' lists, prepared once and shared by every copy.
  const PreparedLists* prepared_lists() const { return lists_.get(); }

 private:
  McpServer() = default;

  std::filesystem::path data_dir_;
  std::shared_ptr<config::ConfigWatcher> config_;
  std::shared_ptr<providers::ProviderHub> providers_;
  plugins::StartedSupervisor supervisor_;
  shortcuts::ShortcutServiceHandle shortcuts_;
  capture::CaptureSender capture_tx_;
  ToolRouter tool_router_;
  PromptRouter prompt_router_;
  store::StoreClientHandle store_client_;
  std::shared_ptr<const PreparedLists> lists_;
};

// The routers create() builds: every tool registration (core/mcp/registrations.hpp) and the
// prompts (core/mcp/prompts.hpp).
ToolRouter build_tool_router();
PromptRouter build_prompt_router();

}  // namespace plivor::mcp
