#pragma once
// The MCP server state: the data folder, the shared service handles the tool bodies reach, and
// the tool and prompt routers. Built once on the setup thread (the routers on first need);
// read-only afterwards. Each session works on its own copy; copies share the handles and the
// routes.
//
// Threads: after construction, any thread may read a copy; nothing in it changes but the
// routers' one-time build.

#include "core/capture/capture_request.hpp"
#include "core/config/config_store.hpp"
#include "core/mcp/tool_router.hpp"
#include "core/plugins/supervisor/supervisor.hpp"
#include "core/providers/hub.hpp"
#include "core/shortcuts/shortcut_service.hpp"
#include "core/store/client/store_client.hpp"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace plivor::mcp {

// The `tools/list` and `prompts/list` results as compact text, old-style [0] and new-style [1].
struct PreparedLists {
  std::shared_ptr<const std::string> tools[2];
  std::shared_ptr<const std::string> prompts[2];
};
PreparedLists prepare_lists(const ToolRouter& tools, const PromptRouter& prompts);

// The routers and their prepared lists, built on first need and once: composing every tool's
// published schemas costs memory and start-up time a session may never ask for.
//
// Threads: get() from any thread; the first caller builds, the others wait for it.
class LazyRouters {
 public:
  struct Built {
    ToolRouter tools;
    PromptRouter prompts;
    PreparedLists lists;
  };
  using Build = std::function<std::pair<ToolRouter, PromptRouter>()>;

  explicit LazyRouters(Build build) : build_(std::move(build)) {}
  LazyRouters(const LazyRouters&) = delete;
  LazyRouters& operator=(const LazyRouters&) = delete;

  const Built& get() const;
  bool built() const { return built_flag_.load(std::memory_order_acquire); }

 private:
  mutable std::once_flag once_;
  mutable Build build_;
  mutable std::optional<Built> built_;
  mutable std::atomic<bool> built_flag_{false};
};

class McpServer {
 public:
  // Assembles the state with no store client; every tool group and the prompts register on
  // first need.
  static McpServer create(std::filesystem::path data_dir, std::shared_ptr<config::ConfigWatcher> config,
                          std::shared_ptr<providers::ProviderHub> providers, std::shared_ptr<plugins::PluginSupervisor> supervisor,
                          shortcuts::ShortcutServiceHandle shortcuts, capture::CaptureSender capture_tx);
  // The same with routers of the caller's own (tests, tools under construction).
  static McpServer create_with_routers(std::filesystem::path data_dir, std::shared_ptr<config::ConfigWatcher> config,
                                       std::shared_ptr<providers::ProviderHub> providers,
                                       std::shared_ptr<plugins::PluginSupervisor> supervisor, shortcuts::ShortcutServiceHandle shortcuts,
                                       capture::CaptureSender capture_tx, ToolRouter tools, PromptRouter prompts);

  // Replaces the store client handle; setup calls it right after create().
  McpServer with_store_client(store::StoreClientHandle client) &&;
  // The runtime whose blocking pool runs the bodies that wait on the file system or the shortcut
  // worker; the endpoint's start hands it in. Without one (tests) such work runs on the caller's
  // thread. The runtime outlives the server.
  McpServer with_blocking_pool(runtime::Runtime& runtime) &&;

  const std::filesystem::path& data_dir() const { return data_dir_; }
  const std::shared_ptr<config::ConfigWatcher>& config() const { return config_; }
  const std::shared_ptr<providers::ProviderHub>& providers() const { return providers_; }
  // The plugin supervisor, or none (tests, tools without plugins).
  const std::shared_ptr<plugins::PluginSupervisor>& supervisor() const { return supervisor_; }
  const shortcuts::ShortcutServiceHandle& shortcuts() const { return shortcuts_; }
  const capture::CaptureSender& capture_tx() const { return capture_tx_; }
  const store::StoreClientHandle& store_client() const { return store_client_; }
  runtime::Runtime* blocking_runtime() const { return blocking_; }
  // The routers, built on the first call of any of these three and shared by every copy.
  const ToolRouter& tool_router() const { return routers_->get().tools; }
  const PromptRouter& prompt_router() const { return routers_->get().prompts; }
  // The routers' lists, prepared once with them.
  const PreparedLists* prepared_lists() const { return &routers_->get().lists; }
  bool routers_built() const { return routers_->built(); }

 private:
  McpServer() = default;
  static McpServer assemble(std::filesystem::path data_dir, std::shared_ptr<config::ConfigWatcher> config,
                            std::shared_ptr<providers::ProviderHub> providers, std::shared_ptr<plugins::PluginSupervisor> supervisor,
                            shortcuts::ShortcutServiceHandle shortcuts, capture::CaptureSender capture_tx,
                            std::shared_ptr<const LazyRouters> routers);

  std::filesystem::path data_dir_;
  std::shared_ptr<config::ConfigWatcher> config_;
  std::shared_ptr<providers::ProviderHub> providers_;
  std::shared_ptr<plugins::PluginSupervisor> supervisor_;
  shortcuts::ShortcutServiceHandle shortcuts_;
  capture::CaptureSender capture_tx_;
  store::StoreClientHandle store_client_;
  runtime::Runtime* blocking_ = nullptr;
  std::shared_ptr<const LazyRouters> routers_;
};

// The routers create() builds: every tool registration (core/mcp/registrations.hpp) and the
// prompts (core/mcp/prompts.hpp).
ToolRouter build_tool_router();
PromptRouter build_prompt_router();

}  // namespace plivor::mcp
