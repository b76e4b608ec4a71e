// Process entry of the desktop program.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/desktop/run_desktop.hpp"
#include "app/host/gtk/leak_suppressions.hpp"
#include "app/lifecycle/legal_commands.hpp"
#include "app/lifecycle/paths.hpp"
#include "app/lifecycle/single_instance.hpp"
#include "app/platform/autostart.hpp"
#include "app/platform/autostart_commands.hpp"
#include "app/platform/linux/autostart_xdg.hpp"
#include "app/tray/bar_window.hpp"
#include "app/tray/tray_setup.hpp"
#include "core/config/config_store.hpp"
#include "core/legal/acceptance.hpp"
#include "core/logging/init.hpp"
#include "core/plugins/supervisor/supervisor.hpp"
#include "core/providers/hub.hpp"
#include "core/runtime/runtime.hpp"
#include "plivor/version.hpp"

namespace {

namespace lifecycle = plivor::app::lifecycle;
namespace logging = plivor::logging;
namespace autostart = plivor::app::platform::autostart;

// The program's own listeners of `autostart-changed` (the tray), besides the windows.
struct AutostartListeners {
  std::mutex mutex;
  std::vector<std::function<void(std::string_view)>> listeners;
  plivor::app::host::DesktopHost* host = nullptr;  // set while the loop runs

  std::expected<void, std::string> emit(std::string_view payload) {
    std::lock_guard lock(mutex);
    if (host) host->emit(std::string(autostart::changed_event), nlohmann::json::parse(payload));
    for (auto& l : listeners) l(payload);
    return {};
  }
};

// A second start on this display hands over and ends; none when this is the first.
std::optional<int> claim_single_instance(std::unique_ptr<lifecycle::InstanceLock>& out, int argc, char** argv) {
  const auto folder = lifecycle::instance_folder(std::getenv("XDG_RUNTIME_DIR"), std::filesystem::temp_directory_path());
  if (!folder) {
    logging::warn("plivor", "cannot claim the single instance; starting anyway", {{"error", folder.error()}});
    return std::nullopt;
  }
  const char* display = std::getenv("DISPLAY");
  lifecycle::HandoffMessage message{{argv, argv + argc}, {}};
  std::error_code ec;
  message.working_dir = std::filesystem::current_path(ec);
  auto acquired = lifecycle::acquire_instance(
      *folder, lifecycle::instance_name(plivor::app::context::app_identifier, display ? display : ""), message);
  if (!acquired) {
    logging::warn("plivor", "cannot claim the single instance; starting anyway", {{"error", acquired.error()}});
    return std::nullopt;
  }
  if (auto* handed = std::get_if<lifecycle::HandedOver>(&*acquired)) {
    logging::info("plivor", "plivor already runs on this display; handed this start over",
                  {{"delivered", handed->delivered}});
    return 0;
  }
  out = std::move(std::get<std::unique_ptr<lifecycle::InstanceLock>>(*acquired));
  return std::nullopt;
}

int run(int argc, char** argv) {
  const auto paths = lifecycle::PlivorPaths::from_environment();
  if (!paths) {
    std::fprintf(stderr, "plivor: %s\n", paths.error().c_str());
    return EXIT_FAILURE;
  }

  // Read once before logging for the rendering mode and the language; on a first start this
  // writes the default document. A bad file is reported again, with the log, by the store below.
  const auto early_config = plivor::config::load_config(paths->data_dir);
  if (!early_config) std::fprintf(stderr, "plivor: %s\n", early_config.error().message().c_str());

  // Kept for the whole run: dropping it drains the queued log lines.
  auto log_guard = logging::init_logging(paths->data_dir);
  if (!log_guard) {
    std::fprintf(stderr, "failed to initialise logging: %s\n", log_guard.error().message().c_str());
    return EXIT_FAILURE;
  }
  logging::info("plivor", "plivor starting",
                {{"version", plivor::version_text}, {"data_dir", paths->data_dir}});

  // Before any window, tray, plugin or server of this process exists.
  std::unique_ptr<lifecycle::InstanceLock> instance;
  if (auto handed_over = claim_single_instance(instance, argc, argv)) return *handed_over;

  // The one owner of the configuration, with its hand-edit watcher, for the life of the process.
  auto config_watcher = plivor::config::ConfigWatcher::spawn(paths->data_dir);
  if (!config_watcher) {
    logging::error("plivor", "cannot load the configuration", {{"error", config_watcher.error().message()}});
  }
  std::shared_ptr<plivor::config::ConfigWatcher> config = config_watcher ? *config_watcher : nullptr;

  // The task runtime, and the one provider hub that every plugin's RunContext shares; made
  // after the configuration and before any plugin starts, and kept until the process ends.
  plivor::runtime::Runtime runtime;
  const auto providers = plivor::providers::ProviderHub::create(runtime, plivor::providers::make_provider_sources());

  // The plugin supervisor runs from after the configuration owner until after the window loop.
  std::optional<plivor::plugins::StartedSupervisor> plugins;
  if (config) {
    plivor::plugins::SupervisorOptions options;
    std::error_code ec;
    const auto exe_dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    options.uv_override = plivor::plugins::locate_uv_at_startup(exe_dir, exe_dir);
    plivor::plugins::SupervisorServices services;
    services.providers = providers;
    plugins = plivor::plugins::PluginSupervisor::start(runtime.executor(), paths->data_dir, options, std::move(services),
                                                       config);
  }

  // Command handlers that wait for the runtime run here, never on the main loop or the runtime.
  boost::asio::thread_pool command_pool(2);

  // Start at login: the first start registers without being asked.
  AutostartListeners listeners;
  auto record = autostart::Autostart::first_start(
      autostart::desktop_autostart_backend(),
      [config]() -> std::expected<bool, std::string> {
        if (!config) return std::unexpected(std::string("could not save the autostart initialization marker: no configuration"));
        return autostart::mark_autostart_initialized(*config);
      },
      [&listeners](std::string_view payload) { return listeners.emit(payload); });

  plivor::app::host::StateRegistry state;
  state.manage(record);
  plivor::app::host::CommandDispatcher dispatcher;
  autostart::add_autostart_commands(dispatcher, runtime);

  std::atomic<plivor::app::host::DesktopHost*> running_host{nullptr};
  std::atomic<bool> restart{false};
  auto spawn_quit_task = [&running_host, &restart](bool again) {
    restart = again;
    if (auto* host = running_host.load()) host->quit();
  };
  lifecycle::add_legal_commands(
      dispatcher, {paths->data_dir, config,
                   [&running_host](std::string_view event, const nlohmann::ordered_json& payload) -> std::expected<void, std::string> {
                     auto* host = running_host.load();
                     if (!host) return std::unexpected(std::string("no windows yet"));
                     host->emit(std::string(event), nlohmann::json::parse(payload.dump()));
                     return {};
                   },
                   [spawn_quit_task] { spawn_quit_task(false); }});

  std::shared_ptr<plivor::app::tray::Tray> tray;
  plivor::app::desktop::DesktopSetup desktop;
  desktop.home = paths->data_dir.parent_path();
  desktop.config = config;
  desktop.dispatcher = &dispatcher;
  desktop.state = &state;
  desktop.command_executor = [&command_pool](std::function<void()> work) { boost::asio::post(command_pool, std::move(work)); };
  desktop.on_running = [&](plivor::app::host::DesktopHost& host, const plivor::app::context::AppContext& context) {
    running_host = &host;
    {
      std::lock_guard lock(listeners.mutex);
      listeners.host = &host;
    }
    if (instance) instance->listen([] { (void)plivor::app::tray::focus_toplevel("bar"); });
    tray = plivor::app::tray::setup_tray(
        host, context,
        {&runtime, record, config ? config->current_config().language : "en", spawn_quit_task,
         [&listeners](std::function<void(std::string_view)> l) {
           std::lock_guard lock(listeners.mutex);
           listeners.listeners.push_back(std::move(l));
         }});
    // The terms gate: the settings window's legal page arrives with that window; until then the
    // log says why the program waits for `plivor-dev legal <data folder> accept`.
    if (!plivor::legal::terms_accepted(paths->data_dir)) {
      logging::warn("plivor", "the terms of use are not accepted yet; accept them on the legal page",
                    {{"data_dir", paths->data_dir}});
    }
  };
  desktop.on_stopped = [&] {
    {
      std::lock_guard lock(listeners.mutex);
      listeners.host = nullptr;
      listeners.listeners.clear();
    }
    running_host = nullptr;
    tray.reset();
    if (instance) instance->listen({});
  };
  const int code = plivor::app::desktop::run_desktop(desktop);
  if (plugins) runtime.spawn(plugins->supervisor->shutdown(plugins->tasks)).wait();
  command_pool.join();
  runtime.stop();
  instance.reset();  // the next start becomes the first
  if (code == 0 && restart) {
    logging::info("plivor", "restarting plivor");
    { auto drained = std::move(*log_guard); }  // write out the lines before the image is replaced
    if (auto exe = autostart::running_executable()) ::execv(exe->c_str(), argv);
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }

// The toolkit's process-lifetime caches are not the program's leaks; an orderly quit exits 0.
extern "C" const char* __lsan_default_suppressions() { return plivor::app::host::toolkit_leak_suppressions; }
