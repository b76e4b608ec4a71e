/*
 * Builds the application context on a thread of its own, then sets up GTK, the host and the bar on
 * the calling thread and runs the loop there. The host keeps pointers into locals of run_desktop,
 * so the order of declaration and teardown matters. A failed context ends with 101 and a missing
 * display with 1, both before a host exists.
 */
#include "app/desktop/run_desktop.hpp"

#include "app/context/app_context.hpp"
#include "app/host/desktop_host.hpp"
#include "app/platform/desktop_platform.hpp"
#include "core/logging/log.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <memory>
#include <optional>

namespace plivor::app::desktop {

namespace {

// 8 << 20 is 8388608 bytes; the error text for a failed thread start names the same size.
constexpr std::size_t context_stack = 8u << 20;

// Written by the build thread and read only after pthread_join, so it needs no lock.
struct ContextJob {
  std::optional<context::AppContext> context;
  bool failed = false;
};

void* build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context.emplace(context::build_app_context(context::AssetSet(context::shell_assets())));
  } catch (...) {
    // An exception that left the thread's start routine would end the process, so it is turned
    // into a flag for the joining thread.
    job->failed = true;
  }
  return nullptr;
}

// GLib calls this from the main loop, not inside the signal handler. Returning G_SOURCE_CONTINUE
// keeps the source alive, so its id is still valid for g_source_remove.
gboolean stop_loop(gpointer data) {
  static_cast<host::DesktopHost*>(data)->quit();
  return G_SOURCE_CONTINUE;
}

}  // namespace

int run_desktop(const DesktopSetup& setup) {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, context_stack);
  pthread_t thread;
  const int started = pthread_create(&thread, &attr, build_context, &job);
  pthread_attr_destroy(&attr);
  if (started != 0) {
    std::fputs("plivor: unable to create thread with 8MiB stack\n", stderr);
    return 101;
  }
  pthread_join(thread, nullptr);
  if (job.failed || !job.context) {
    std::fputs("plivor: building the application context failed\n", stderr);
    return 101;
  }
  if (!job.context->assets.built())
    logging::warn("plivor::host", "the front end was not embedded in this build (shell/dist was missing)");

  // Unlike gtk_init, this returns false without a display instead of ending the process.
  if (!gtk_init_check(nullptr, nullptr)) {
    logging::error("plivor::host", "cannot open the display");
    std::fputs("plivor: cannot open the display\n", stderr);
    return 1;
  }
  // Static, so the pointers put into the host's configuration outlive the host.
  static const host::CommandDispatcher no_commands;
  static const host::StateRegistry no_state;
  host::HostConfig config;
  config.context = &*job.context;
  config.dispatcher = setup.dispatcher ? setup.dispatcher : &no_commands;
  config.state = setup.state ? setup.state : &no_state;
  config.home = setup.home;
  config.software_rendering = setup.software_rendering;
  config.command_executor = setup.command_executor;
  host::DesktopHost host(std::move(config));
  // Registered before the loop runs: a signal that arrives in between stays pending in GLib and is
  // dispatched once it does.
  const guint int_source = g_unix_signal_add(SIGINT, stop_loop, &host);
  const guint term_source = g_unix_signal_add(SIGTERM, stop_loop, &host);

  // The surfaces place and show the bar; until they exist it is created from its entry, hidden.
  std::unique_ptr<platform::DesktopPlatform> native;  // released before the host goes
  if (const auto* entry = job.context->window("bar")) {
    if (auto created = host.create_window(host::WindowOptions::from_entry(*entry)); !created)
      logging::error("plivor::host", "cannot create the bar window", {{"error", std::string_view(created.error())}});
    else native = platform::attach_desktop_bar(host, "bar", setup.config);
  }
  if (setup.on_running) setup.on_running(host, *job.context);
  logging::info("plivor::host", "desktop host running");
  host.run();
  if (setup.on_stopped) setup.on_stopped();
  native.reset();
  // Both sources carry a pointer to host, so they go before it is destroyed.
  g_source_remove(int_source);
  g_source_remove(term_source);
  logging::info("plivor::host", "desktop host stopped");
  return 0;
}

}  // namespace plivor::app::desktop
