/*
 * Adapts the plugin supervisor to the InstallHost interface, turning its errors into the store's
 * forms: a StoreError for the swap, plain text for start and removal. An install subscribes with
 * watch() before the swap, starts the plugin in a separate step, and hands the waiter back to
 * await_status(), so a status event raised in between is not missed.
 */
#include "core/store/install/install_host.hpp"

#include "core/plugins/supervisor/supervisor.hpp"

namespace plivor::store {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

// Shares ownership of the supervisor, so it stays alive as long as the host does. The coroutines
// take ids by reference: the caller must keep the string alive until the awaited call ends.
class SupervisorInstallHost final : public InstallHost {
 public:
  SupervisorInstallHost(std::shared_ptr<plugins::PluginSupervisor> supervisor, std::chrono::nanoseconds wait)
      : supervisor_(std::move(supervisor)), wait_(wait) {}

  plugins::StatusWaiter watch(const std::string& plugin_id) override {
    return plugins::StatusWaiter(supervisor_->events(), plugin_id);
  }

  asio::awaitable<std::expected<void, StoreError>> swap(const std::string& plugin_id, fs::path staged,
                                                        fs::path backup) override {
    // leave_stopped keeps the new folder from running yet, so the caller can finish its own
    // records before it calls start().
    auto replaced = co_await supervisor_->replace_folder(plugin_id, std::move(staged), std::move(backup),
                                                         plugins::rename_folder, plugins::AfterSwap::leave_stopped);
    if (!replaced) co_return std::unexpected(StoreError::replace(replaced.error().message()));
    co_return std::expected<void, StoreError>{};
  }

  asio::awaitable<std::expected<void, std::string>> start(const std::string& plugin_id) override {
    // After a swap the plugin is stopped, so a restart amounts to its first start from the new
    // folder.
    auto started = co_await supervisor_->restart(plugin_id);
    if (!started) co_return std::unexpected(started.error().message());
    co_return std::expected<void, std::string>{};
  }

  plugins::PluginStatus status_now(const std::string& plugin_id) override {
    for (const auto& plugin : supervisor_->known_plugins())
      if (plugin.id == plugin_id) return plugin.status;
    // An unknown id is treated as not settled rather than as an error.
    return plugins::PluginStatus::starting;
  }

  // Consumes the waiter, so each wait needs its own from watch().
  asio::awaitable<plugins::StatusOutcome> await_status(plugins::StatusWaiter waiter, plugins::PluginStatus known) override {
    co_return co_await plugins::await_plugin_status(std::move(waiter), wait_, known, supervisor_->clock());
  }

  asio::awaitable<std::expected<void, std::string>> remove(const std::string& plugin_id) override {
    auto removed = co_await supervisor_->remove(plugin_id);
    if (!removed) co_return std::unexpected(removed.error().message());
    co_return std::expected<void, std::string>{};
  }

 private:
  std::shared_ptr<plugins::PluginSupervisor> supervisor_;
  std::chrono::nanoseconds wait_;
};

}  // namespace

std::shared_ptr<InstallHost> supervisor_install_host(std::shared_ptr<plugins::PluginSupervisor> supervisor,
                                                     std::chrono::nanoseconds wait) {
  // Without a supervisor the result is a null pointer, which callers must test before use.
  if (!supervisor) return nullptr;
  return std::make_shared<SupervisorInstallHost>(std::move(supervisor), wait);
}

}  // namespace plivor::store
