// Process entry of the desktop program.
#include <cstdio>
#include <cstdlib>

#include "app/lifecycle/paths.hpp"
#include "core/logging/init.hpp"

namespace {

namespace lifecycle = plivor::app::lifecycle;
namespace logging = plivor::logging;

int run() {
  const auto paths = lifecycle::PlivorPaths::from_environment();
  if (!paths) {
    std::fprintf(stderr, "plivor: %s\n", paths.error().c_str());
    return EXIT_FAILURE;
  }

  // Kept for the whole run: dropping it drains the queued log lines.
  auto log_guard = logging::init_logging(paths->data_dir);
  if (!log_guard) {
    std::fprintf(stderr, "failed to initialise logging: %s\n", log_guard.error().message().c_str());
    return EXIT_FAILURE;
  }
  logging::info("plivor", "plivor starting",
                {{"version", lifecycle::version()}, {"data_dir", paths->data_dir}});

  return EXIT_SUCCESS;
}

}  // namespace

int main(int, char**) { return run(); }
