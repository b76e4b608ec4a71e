// Process entry of the desktop program.
#include <cstdio>
#include <cstdlib>

#include "app/desktop/run_desktop.hpp"
#include "app/lifecycle/paths.hpp"
#include "core/config/config_store.hpp"
#include "core/logging/init.hpp"
#include "core/providers/hub.hpp"
#include "core/runtime/runtime.hpp"
#include "plivor/version.hpp"

namespace {

namespace lifecycle = plivor::app::lifecycle;
namespace logging = plivor::logging;

int run() {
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

  // The one owner of the configuration, with its hand-edit watcher, for the life of the process.
  auto config_watcher = plivor::config::ConfigWatcher::spawn(paths->data_dir);
  if (!config_watcher) {
    logging::error("plivor", "cannot load the configuration", {{"error", config_watcher.error().message()}});
  }

  // The task runtime, and the one provider hub that every plugin's RunContext shares; made
  // after the configuration and before any plugin starts, and kept until the process ends.
  plivor::runtime::Runtime runtime;
  const auto providers = plivor::providers::ProviderHub::create(runtime, plivor::providers::make_provider_sources());

  plivor::app::desktop::DesktopSetup desktop;
  desktop.home = paths->data_dir.parent_path();
  if (config_watcher) desktop.config = *config_watcher;
  return plivor::app::desktop::run_desktop(desktop);
}

}  // namespace

int main(int, char**) { return run(); }
