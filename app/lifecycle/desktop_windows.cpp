#include "app/lifecycle/desktop_windows.hpp"

#include "app/capture/capture_state.hpp"
#include "app/commands/app_state.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/commands/own_commands.hpp"
#include "app/context/app_context.hpp"
#include "app/desktop/bar_level.hpp"
#include "app/desktop/exit_signals.hpp"
#include "app/frame_ipc/frame_channel.hpp"
#include "app/host/desktop_host.hpp"
#include "app/lifecycle/page_fonts.hpp"
#include "app/plugin_desktop/refused_frames.hpp"
#include "app/surfaces/desktop_framework.hpp"
#include "app/surfaces/focus.hpp"
#include "app/surfaces/pointer.hpp"
#include "app/surfaces/monitor_selection.hpp"
#include "app/surfaces/monitor_topology.hpp"
#include "app/surfaces/settings.hpp"
#include "app/surfaces/surface_commands.hpp"
#include "app/surfaces/surface_manager.hpp"
#include "core/logging/log.hpp"
#include "core/runtime/task_group.hpp"

#include <boost/asio/post.hpp>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <optional>

namespace plivor::app::lifecycle {

namespace {

// SIGINT and SIGTERM ask for an exit with 0.
gboolean stop_loop(gpointer data) {
  static_cast<host::DesktopHost*>(data)->exit(0);
  return G_SOURCE_CONTINUE;
}

gboolean stop_loop_once(gpointer data) {
  static_cast<host::DesktopHost*>(data)->exit(0);
  return G_SOURCE_REMOVE;
}

}  // namespace

int run_windows(const WindowsSetup& setup) {
  if (!setup.context->assets.built())
    logging::warn("plivor::host", "the front end was not embedded in this build (shell/dist was missing)");

  // Beside the toolkit's start; the first window takes the answer.
  auto unavailable_fonts = judge_theme_fonts();
  if (!gtk_init_check(nullptr, nullptr)) {
    logging::error("plivor::host", "cannot open the display");
    std::fputs("plivor: cannot open the display\n", stderr);
    return 1;
  }
  static const host::CommandDispatcher no_commands;
  host::StateRegistry own_state;
  host::StateRegistry& state = setup.state ? *setup.state : own_state;
  // The async rows and the surfaces' own tasks run as one group on the runtime; it stops before
  // the windows go. Spawned through it, so its stop ends them at their next wait: the pointer
  // watchdog never ends while the bar exists, and a task waiting for the main thread waits for a
  // loop that has ended.
  runtime::TaskGroup tasks(*setup.runtime);
  commands::Dispatcher dispatcher({setup.dispatcher ? setup.dispatcher : &no_commands, setup.runtime->executor(),
                                   setup.command_executor, &tasks, setup.runtime});
  commands::bind_own_commands(dispatcher);
  surfaces::bind_surface_commands(dispatcher);
  capture_port::bind_capture_commands(dispatcher);
  host::CommandDispatcher routing;
  dispatcher.install(routing);

  host::HostConfig config;
  config.context = setup.context;
  config.dispatcher = &routing;
  config.state = &state;
  config.home = setup.home;
  config.software_rendering = setup.software_rendering;
  config.frame_origin = setup.embed_origin.value_or("");
  if (setup.web_extensions) config.web_extensions = *setup.web_extensions;
  config.unavailable_fonts = std::move(unavailable_fonts);
  // A link leaving a window goes to the browser as `open_url` opens it: the check, then the
  // worker, waited for on the blocking pool and never on the main loop.
  if (setup.app_state && setup.app_state->shortcuts)
    config.open_link = [service = setup.app_state->shortcuts, pool = setup.runtime->blocking_executor()](const std::string& url) {
      boost::asio::post(pool, [service, url] {
        if (auto opened = service->open_external_url(url); !opened)
          logging::warn("plivor::host", "a link from a window was not opened", {{"error", opened.error().text()}});
      });
    };
  // Every channel message reaches its page one way: one evaluated script.
  config.channel_delivery = frame_ipc::deliver_frame_channel_message;
  // Set once the surface manager exists; cleared before the windows' framework goes.
  desktop::WindowEventServices window_events{nullptr, setup.resample_bar_pointer, setup.watch_overlay_focus, nullptr};
  bool handling_window_events = true;
  config.on_window_event = [&](host::WindowEvent& event) {
    if (handling_window_events) desktop::on_window_event(window_events, event);
  };
  auto refused_frames = std::make_shared<plugin_desktop::RefusedFrames>(
      (setup.app_state ? setup.app_state->data_dir : setup.home / ".plivor") / "logs");
  config.on_frame_refused = [&window_events, &handling_window_events, refused_frames](const std::string& label,
                                                                                      const std::string& url) {
    if (handling_window_events && window_events.surfaces) refused_frames->report(*window_events.surfaces, label, url);
  };
  host::DesktopHost* running = nullptr;
  config.on_run_event = [&](host::RunEvent) {
    if (setup.on_exit && running) setup.on_exit(*running);
  };
  host::DesktopHost host(std::move(config));
  running = &host;
  const guint int_source = g_unix_signal_add(SIGINT, stop_loop, &host);
  const guint term_source = g_unix_signal_add(SIGTERM, stop_loop, &host);
  // A request that came before these handlers ends the loop as soon as it runs.
  if (desktop::exit_signal_caught()) g_idle_add(stop_loop_once, &host);

  // Every shared state object exists before the first window.
  auto app_state = setup.app_state;
  if (!app_state) {
    app_state = std::make_shared<commands::AppState>();
    app_state->data_dir = setup.home / ".plivor";
    app_state->config = setup.config;
  }
  state.manage(app_state);
  state.manage(std::make_shared<commands::MemoryProbe>(commands::MemoryProbe{setup.memory_probe}));
  // The monitors, the bar, its window level and the overlay are required: without one of them the start ends.
  std::unique_ptr<surfaces::SurfaceFramework> framework;
  bool running_called = false;
  auto fail_setup = [&](std::string_view what, const platform::Error& error) {
    logging::error("plivor", what, {{"error", error.full_text()}});
    std::fprintf(stderr, "plivor: %.*s: %s\n", static_cast<int>(what.size()), what.data(), error.full_text().c_str());
    // What on_running handed the host to lets go of it as at an exit.
    if (running_called && setup.on_exit) setup.on_exit(host);
    handling_window_events = false;
    g_source_remove(int_source);
    g_source_remove(term_source);
    return 1;
  };
  // The manager's own hooks reach it through this, set once it exists.
  auto made_manager = std::make_shared<std::weak_ptr<surfaces::SurfaceManager>>();
  platform::DesktopPlatformOptions platform_options{setup.config, setup.runtime};
  platform_options.apply_monitor_topology = [made_manager](std::vector<platform::MonitorInfo> inventory,
                                                           std::string cause) -> boost::asio::awaitable<platform::Result> {
    auto manager = made_manager->lock();
    if (!manager) co_return platform::Result{};
    auto applying = surfaces::apply_monitor_topology(*manager, std::move(inventory), std::move(cause));
    auto applied = co_await std::move(applying);
    if (!applied) co_return std::unexpected(applied.error());
    co_return platform::Result{};
  };
  auto made = surfaces::make_desktop_framework(host, *setup.context, std::move(platform_options));
  if (!made) return fail_setup("cannot reach the window system for the surfaces", made.error());
  framework = std::move(*made);
  surfaces::SurfaceHooks hooks;
  hooks.deliver_flyout = setup.deliver_flyout;
  hooks.probe_mode = setup.memory_probe;
  hooks.config = setup.config;
  hooks.spawn = [&tasks](boost::asio::awaitable<void> task) { tasks.spawn(std::move(task)); };
  // The bar and the overlay are made before the loop runs; the web engine answers their
  // provider identity set-up once their pages run, and a failure then fails the start.
  hooks.creation_failed = [&host](surfaces::SurfaceKind kind, const platform::Error& error) {
    if (kind != surfaces::SurfaceKind::bar && kind != surfaces::SurfaceKind::overlay) return;
    const std::string what = kind == surfaces::SurfaceKind::bar ? "failed to create the bar window"
                                                                 : "failed to create the overlay window";
    logging::error("plivor", what, {{"error", error.full_text()}});
    std::fprintf(stderr, "plivor: %s: %s\n", what.c_str(), error.full_text().c_str());
    host.exit(1);
  };
  hooks.resample_bar_pointer = [made_manager, &tasks] {
    auto m = made_manager->lock();
    if (m && m->framework().has_window(label_of(surfaces::SurfaceKind::bar)))
      tasks.spawn(surfaces::resample_bar_pointer(m));
  };
  auto manager = std::make_shared<surfaces::SurfaceManager>(
      setup.settings_title.empty() ? std::string("Settings \u2013 plivor") : setup.settings_title, setup.embed_origin, *framework,
      [app_state] { return app_state->current_config(); }, std::move(hooks));
  *made_manager = manager;
  state.manage(manager);
  window_events.surfaces = manager;
  if (!window_events.resample_bar_pointer) window_events.resample_bar_pointer = manager->hooks().resample_bar_pointer;
  if (!window_events.watch_overlay_focus)
    window_events.watch_overlay_focus = [weak = std::weak_ptr(manager), &tasks] {
      if (auto m = weak.lock()) tasks.spawn(surfaces::watch_overlay_focus(m));
    };
  if (!window_events.save_settings_when_still)
    window_events.save_settings_when_still = [weak = std::weak_ptr(manager), &tasks](std::uint64_t moves) {
      if (auto m = weak.lock()) tasks.spawn(surfaces::save_settings_geometry_when_still(m, moves));
    };
  if (auto selected = surfaces::initialize_monitor_selection(*manager); !selected)
    return fail_setup("cannot choose a monitor for the bar", selected.error());
  if (auto bar = manager->ensure_surface(surfaces::SurfaceKind::bar); !bar)
    return fail_setup("failed to create the bar window", bar.error());
  if (setup.on_running) setup.on_running(host, *setup.context);
  running_called = true;
  if (auto level = desktop::schedule_bar_window_level(*framework, app_state->current_config()); !level)
    return fail_setup("cannot set the bar's window level", level.error());
  if (auto overlay = manager->ensure_surface(surfaces::SurfaceKind::overlay); !overlay)
    return fail_setup("failed to create the overlay window", overlay.error());
  tasks.spawn(surfaces::run_native_pointer_watchdog(manager));
  if (setup.on_ready) setup.on_ready();
  logging::info("plivor::host", "desktop host running");
  const int code = host.run();
  handling_window_events = false;
  // The loop's handlers go with their sources, which puts back the default action; a signal
  // during the rest of the exit is held instead of ending the process half-way.
  g_source_remove(int_source);
  g_source_remove(term_source);
  desktop::catch_exit_signals();
  tasks.stop();
  framework.reset();  // releases the bar's native state while its window still exists
  logging::info("plivor::host", "desktop host stopped", {{"code", code}});
  return code;
}

}  // namespace plivor::app::lifecycle
