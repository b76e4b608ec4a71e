// Process entry of the desktop program: the decisions made before any service exists, one
// desktop session, then the restart.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>

#include "app/desktop/exit_signals.hpp"
#include "app/host/gtk/leak_suppressions.hpp"
#include "app/lifecycle/context_thread.hpp"
#include "app/lifecycle/desktop_session.hpp"
#include "app/lifecycle/entry.hpp"
#include "app/lifecycle/provision.hpp"
#include "app/lifecycle/startup.hpp"

namespace lifecycle = plivor::app::lifecycle;

int main(int argc, char** argv) {
  // Threads that each allocate a little: an arena per thread keeps megabytes of freed pages that
  // two shared arenas would reuse.
  ::mallopt(M_ARENA_MAX, 2);
  const auto updated_from = lifecycle::take_updated_from();
  const auto data_dir = lifecycle::data_folder(std::getenv("HOME"), lifecycle::account_home());
  if (!data_dir) return lifecycle::fail(data_dir.error());
  const auto paths = lifecycle::PlivorPaths::from_data_dir(*data_dir);
  const bool provision = lifecycle::has_provision_switch({argv, static_cast<std::size_t>(argc)});
  if (!provision) plivor::app::desktop::catch_exit_signals();
  // Read once before logging, for the rendering mode and the language; on a first start this
  // writes the default document. Provisioning never reads it, so it never creates it.
  std::optional<std::expected<plivor::config::PlivorConfig, plivor::config::ConfigError>> early_config;
  if (!provision) early_config = plivor::config::load_config(paths.data_dir);
  // Kept for the whole run: dropping it drains the queued log lines.
  auto log_guard = plivor::logging::init_logging(paths.data_dir);
  if (!log_guard) return lifecycle::fail("failed to initialise logging: " + log_guard.error().message());
  auto app_context = lifecycle::build_context_on_thread();
  if (!app_context) {
    std::fprintf(stderr, "plivor: %s\n", app_context.error().c_str());
    return 101;
  }
  const auto resources = lifecycle::resource_folder();
  const auto uv = lifecycle::locate_uv(resources);
  if (provision) return lifecycle::run_provision_mode(paths.data_dir, uv);
  const auto choices = lifecycle::prepare_desktop(paths, *early_config);
  if (!choices) return choices.error();
  // Before any window, tray, plugin or server of this process exists.
  std::unique_ptr<lifecycle::InstanceLock> instance;
  if (auto handed_over = lifecycle::claim_single_instance(instance, argc, argv)) return *handed_over;

  lifecycle::SessionEntry entry{paths, uv, resources, &*app_context, choices->probe, choices->software_rendering,
                                std::move(instance)};
  entry.startup_rendering = choices->rendering;
  entry.updated_from = updated_from;
  lifecycle::DesktopSession session(std::move(entry));
  if (auto started = session.start(); !started) return lifecycle::fail(started.error());
  const int code = session.run();
  session.stop();
  if (code == 0 && session.restart_requested()) return lifecycle::restart_program(argv, std::move(*log_guard));
  return code;
}

// The toolkit's process-lifetime caches are not the program's leaks; an orderly quit exits 0.
extern "C" const char* __lsan_default_suppressions() { return plivor::app::host::toolkit_leak_suppressions; }
