// Process entry of the desktop program.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/desktop/exit_signals.hpp"
#include "app/desktop/run_desktop.hpp"
#include "app/host/gtk/leak_suppressions.hpp"
#include "app/host/gtk/web_view_settings.hpp"
#include "app/host/restart.hpp"
#include "app/lifecycle/context_thread.hpp"
#include "app/lifecycle/exit_watchdog.hpp"
#include "app/lifecycle/legal_commands.hpp"
#include "app/lifecycle/memory_probe.hpp"
#include "app/lifecycle/provision.hpp"
#include "app/lifecycle/runtime_check.hpp"
#include "app/lifecycle/setup.hpp"
#include "app/plugin_desktop/plugin_desktop.hpp"
#include "app/lifecycle/startup.hpp"
#include "app/lifecycle/paths.hpp"
#include "app/lifecycle/single_instance.hpp"
#include "app/lifecycle/app_state_setup.hpp"
#include "app/lifecycle/mcp_setup.hpp"
#include "app/platform/autostart.hpp"
#include "app/platform/autostart_commands.hpp"
#include "app/platform/linux/autostart_xdg.hpp"
#include "app/tray/bar_window.hpp"
#include "app/tray/tray_setup.hpp"
#include "core/config/config_store.hpp"
#include "core/embed/embed_server.hpp"
#include "core/legal/acceptance.hpp"
#include "core/i18n/locale.hpp"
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

// The host while its loop runs, for the pool's tasks: a task holds the lock while it uses the
// host, and the exit event clears it before the host goes.
struct RunningHost {
  std::mutex mutex;
  plivor::app::host::DesktopHost* host = nullptr;

  template <class F>
  bool with(F&& f) {
    std::lock_guard lock(mutex);
    if (!host) return false;
    f(*host);
    return true;
  }
  void set(plivor::app::host::DesktopHost* h) {
    std::lock_guard lock(mutex);
    host = h;
  }
};

// Steps of setup that their own issues fill; until then they do nothing, and the handles they
// give are empty services.
plivor::store::StoreClientHandle start_store_client(const lifecycle::StoreEndpoint&, const std::set<std::string>&) {
  return std::make_shared<plivor::store::StoreClient>();
}
plivor::shortcuts::ShortcutServiceHandle start_shortcut_worker() {
  return std::make_shared<plivor::shortcuts::ShortcutService>();
}
// The media embed server, or none when it cannot start: the program goes on without remote players.
std::shared_ptr<plivor::embed::EmbedServer> start_media_embed_server(plivor::runtime::Runtime& runtime) {
  auto server = plivor::embed::start_embed_server(runtime);
  if (!server) {
    logging::error("plivor", "remote media players are unavailable; local img, audio and video remain supported",
                   {{"error", server.error().message()}});
    return nullptr;
  }
  return std::make_shared<plivor::embed::EmbedServer>(std::move(*server));
}
// The capture port takes the receiving end; until it runs, requests wait out their deadline.
void start_capture_port(const plivor::capture::CaptureSender&) {}
void save_settings_geometry_on_exit() {}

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

// Every error of start-up reaches standard error, and the log when it runs; the process ends with 1.
int fail(std::string_view error) {
  std::fprintf(stderr, "plivor: %.*s\n", static_cast<int>(error.size()), error.data());
  return EXIT_FAILURE;
}

int run(int argc, char** argv) {
  const auto data_dir = lifecycle::data_folder(std::getenv("HOME"), lifecycle::account_home());
  if (!data_dir) return fail(data_dir.error());
  const auto paths = lifecycle::PlivorPaths::from_data_dir(*data_dir);
  const bool provision = lifecycle::has_provision_switch({argv, static_cast<std::size_t>(argc)});
  if (!provision) plivor::app::desktop::catch_exit_signals();

  // Read once before logging, for the rendering mode and the language; on a first start this
  // writes the default document. Provisioning never reads it, so it never creates it.
  std::optional<std::expected<plivor::config::PlivorConfig, plivor::config::ConfigError>> early_config;
  if (!provision) early_config = plivor::config::load_config(paths.data_dir);

  // Kept for the whole run: dropping it drains the queued log lines.
  auto log_guard = logging::init_logging(paths.data_dir);
  if (!log_guard) return fail("failed to initialise logging: " + log_guard.error().message());

  auto app_context = lifecycle::build_context_on_thread();
  if (!app_context) {
    std::fprintf(stderr, "plivor: %s\n", app_context.error().c_str());
    return 101;
  }
  const auto resources = lifecycle::resource_folder();
  const auto uv = lifecycle::locate_uv(resources);
  if (provision) return lifecycle::run_provision_mode(paths.data_dir, uv);

  logging::info("plivor", "plivor starting", {{"version", plivor::version_text}, {"data_dir", paths.data_dir}});
  const auto mode = lifecycle::mode_from_env(std::getenv("PLIVOR_MEMORY_PROBE"));
  if (!mode) {
    logging::error("plivor", "invalid memory probe; unset PLIVOR_MEMORY_PROBE and restart", {{"error", mode.error()}});
    return fail(mode.error());
  }
  if (*mode != lifecycle::Mode::none)
    logging::warn("plivor", "memory probe enabled for this process; unset PLIVOR_MEMORY_PROBE and restart for normal operation",
                  {{"app_pid", static_cast<std::uint32_t>(::getpid())}, {"mode", lifecycle::mode_name(*mode)}});
  if (!*early_config)
    logging::warn("plivor", "config.json could not be read before startup; rendering fell back to auto",
                  {{"error", (*early_config).error().message()}});
  const std::string language = *early_config ? (**early_config).language : "en";
  const auto rendering = *early_config ? (**early_config).rendering : plivor::config::RenderingMode::automatic;
  const bool software_rendering = rendering == plivor::config::RenderingMode::software ||
                                  (rendering == plivor::config::RenderingMode::automatic && !plivor::app::host::has_render_device());
  // The web engine's environment, set before the task runtime starts: a setenv while another
  // thread reads the environment (a plugin's start copies it) is undefined.
  plivor::app::host::prepare_web_rendering(software_rendering);
  plivor::app::host::prepare_script_engine();

  // No minimum web-runtime version is named by this build's context.
  if (auto runtime_ok = lifecycle::ensure_web_runtime(paths.data_dir, language, std::nullopt,
                                                      lifecycle::query_webkit_version, lifecycle::show_gtk_error_box);
      !runtime_ok)
    return fail(runtime_ok.error());

  // Before any window, tray, plugin or server of this process exists.
  std::unique_ptr<lifecycle::InstanceLock> instance;
  if (auto handed_over = claim_single_instance(instance, argc, argv)) return *handed_over;

  // Setup: the task runtime, then the built-in resources, the configuration owner and the
  // plugin supervisor; all live until the process ends.
  plivor::runtime::Runtime runtime;
  auto services = lifecycle::setup_plugin_services({paths.data_dir, uv, resources}, runtime);
  if (!services) {
    logging::error("plivor", "setup failed", {{"error", services.error()}});
    runtime.stop();
    return fail(services.error());
  }
  const std::shared_ptr<plivor::config::ConfigWatcher> config = services->config;
  auto& plugins = services->plugins;

  // Command handlers that wait for the runtime run here, never on the main loop or the runtime.
  boost::asio::thread_pool command_pool(2);

  // Start at login: the first start registers without being asked.
  AutostartListeners listeners;
  auto record = autostart::Autostart::first_start(
      autostart::desktop_autostart_backend(),
      [config]() -> std::expected<bool, std::string> {
        return autostart::mark_autostart_initialized(*config);
      },
      [&listeners](std::string_view payload) { return listeners.emit(payload); });

  plivor::app::host::StateRegistry state;
  state.manage(record);
  plivor::app::host::CommandDispatcher dispatcher;
  autostart::add_autostart_commands(dispatcher, runtime);

  // The exit's clean-up, run by the tray's quit and restart before they ask the loop to stop and
  // again at the exit event; each step is harmless when repeated.
  // The native platform state is released with the windows' framework, when the loop has ended.
  auto exit_cleanup = [&runtime, &plugins] {
    save_settings_geometry_on_exit();
    // Once the exit event has stopped the runtime, the supervisor's shutdown has run.
    if (!runtime.stopping()) runtime.spawn(plugins.supervisor->shutdown(plugins.tasks)).wait();
  };
  RunningHost running_host;
  bool restart = false;
  auto spawn_quit_task = [&running_host, &command_pool, exit_cleanup](bool again) {
    boost::asio::post(command_pool, [&running_host, exit_cleanup, again] {
      exit_cleanup();
      running_host.with([again](plivor::app::host::DesktopHost& host) {
        if (again) host.restart();
        else host.exit(0);
      });
    });
  };
  lifecycle::add_legal_commands(
      dispatcher, {paths.data_dir, config,
                   [&running_host](std::string_view event, const nlohmann::ordered_json& payload) -> std::expected<void, std::string> {
                     if (!running_host.with([&](plivor::app::host::DesktopHost& host) {
                           host.emit(std::string(event), nlohmann::json::parse(payload.dump()));
                         }))
                       return std::unexpected(std::string("no windows yet"));
                     return {};
                   },
                   [spawn_quit_task] { spawn_quit_task(false); }});

  // The rest of setup: each step its own issue fills is one named call site.
  const auto store = start_store_client(services->store_endpoint, services->builtin_plugin_ids);
  const auto shortcuts = start_shortcut_worker();
  const auto locale = plivor::i18n::load_locale(paths.data_dir, config->current_config().language);
  const auto embed_server = start_media_embed_server(runtime);
  // The plugin UI store and the desktop services, registered before the first window; started
  // once the surface manager exists.
  auto plugin_desktop = plivor::app::plugin_desktop::register_plugin_desktop(
      state, plugins.supervisor, config, services->desktop_requests, runtime.executor(), *mode);
  auto app_state = lifecycle::make_app_state(paths.data_dir, config, plugins);
  if (embed_server) {
    app_state->embed_root = plivor::embed::embed_root_url(*embed_server);
    app_state->embed_server = embed_server;
  }
  state.manage(app_state);
  auto capture_tx = plivor::capture::make_capture_channel();
  start_capture_port(capture_tx);

  std::shared_ptr<plivor::app::tray::Tray> tray;
  plivor::app::desktop::DesktopSetup desktop;
  desktop.context = &*app_context;
  desktop.memory_probe = *mode;
  desktop.app_state = app_state;
  if (embed_server) desktop.embed_origin = plivor::embed::embed_server_origin(*embed_server);
  desktop.settings_title = lifecycle::settings_title(locale);
  desktop.software_rendering = software_rendering;
  desktop.home = paths.data_dir.parent_path();
  desktop.config = config;
  desktop.dispatcher = &dispatcher;
  desktop.state = &state;
  desktop.command_executor = [&command_pool](std::function<void()> work) { boost::asio::post(command_pool, std::move(work)); };
  desktop.on_running = [&](plivor::app::host::DesktopHost& host, const plivor::app::context::AppContext& context) {
    running_host.set(&host);
    plivor::app::plugin_desktop::start_plugin_desktop(plugin_desktop, runtime, plugins.supervisor->events());
    {
      std::lock_guard lock(listeners.mutex);
      listeners.host = &host;
    }
    if (instance) instance->listen([] { (void)plivor::app::tray::focus_toplevel("bar"); });
    // After the forwarders, before the tray; setup never waits for the server.
    lifecycle::start_mcp_server_step(runtime, {paths.data_dir, config, services->providers, plugins, shortcuts, store},
                                   std::exchange(capture_tx, nullptr));
    tray = plivor::app::tray::setup_tray(
        host, context,
        {&runtime, record, config->current_config().language, spawn_quit_task,
         [&listeners](std::function<void(std::string_view)> l) {
           std::lock_guard lock(listeners.mutex);
           listeners.listeners.push_back(std::move(l));
         }});
  };
  // The terms gate, once the overlay exists: the settings window's legal page arrives with that
  // window; until then the log says why the program waits for `plivor-dev legal <data folder> accept`.
  desktop.on_ready = [&] {
    if (!plivor::legal::terms_accepted(paths.data_dir))
      logging::warn("plivor", "the terms of use are not accepted yet; accept them on the legal page",
                    {{"data_dir", paths.data_dir}});
  };
  // The exit event: the watchdog first, then the clean-up with the main thread blocked.
  desktop.on_exit = [&](plivor::app::host::DesktopHost& host) {
    restart = host.restart_requested();
    lifecycle::start_exit_watchdog();
    exit_cleanup();
    {
      std::lock_guard lock(listeners.mutex);
      listeners.host = nullptr;
      listeners.listeners.clear();
    }
    running_host.set(nullptr);
    tray.reset();
    if (instance) instance->listen({});
    // Every service stops while the windows still exist, so none of them announces anything to
    // closed surfaces; the command bodies first, as they wait for the runtime's tasks.
    command_pool.join();
    runtime.stop();
    plivor::app::plugin_desktop::close_plugin_desktop(plugin_desktop);
  };
  const int code = plivor::app::desktop::run_desktop(desktop);
  exit_cleanup();  // also when the loop never ran
  command_pool.join();
  runtime.stop();
  instance.reset();  // the next start becomes the first
  if (code == 0 && restart) {
    logging::info("plivor", "restarting plivor");
    { auto drained = std::move(*log_guard); }  // write out the lines before the image is replaced
    const std::string failed = plivor::app::host::restart_program(argv);
    std::fprintf(stderr, "plivor: %s\n", failed.c_str());
    return EXIT_FAILURE;
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // Some forty threads that each allocate a little: an arena per thread keeps megabytes of freed
  // pages that two shared arenas would reuse.
  ::mallopt(M_ARENA_MAX, 2);
  return run(argc, argv);
}

// The toolkit's process-lifetime caches are not the program's leaks; an orderly quit exits 0.
extern "C" const char* __lsan_default_suppressions() { return plivor::app::host::toolkit_leak_suppressions; }
