// The decisions of the process entry before any service exists: the memory-probe mode, the
// rendering mode and the web engine's environment, the web runtime's check, the single instance,
// and the restart at the end. Main thread, in that order.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include "app/diagnostics/probe_mode.hpp"
#include "app/lifecycle/paths.hpp"
#include "app/lifecycle/single_instance.hpp"
#include "core/config/config_store.hpp"
#include "core/logging/init.hpp"

namespace plivor::app::lifecycle {

// Every error of start-up reaches standard error, and the log when it runs; the process ends with 1.
int fail(std::string_view error);

struct DesktopChoices {
  diagnostics::Mode probe = diagnostics::Mode::none;
  bool software_rendering = false;
  config::RenderingMode rendering = config::RenderingMode::automatic;  // as the start read it
};

// Logs the start, reads the probe mode, prepares the web engine from the configuration read
// before logging and checks the web runtime; the exit code when the start ends here.
std::expected<DesktopChoices, int> prepare_desktop(
    const PlivorPaths& paths, const std::expected<config::PlivorConfig, config::ConfigError>& early_config);

// A second start on this display hands over and ends (its exit code); none when this is the first.
std::optional<int> claim_single_instance(std::unique_ptr<InstanceLock>& out, int argc, char** argv);

// The version an update replaced, when this run follows one: taken out of the environment (so
// no program this run starts inherits it) and kept only when it is a semantic version. Call it
// before any thread exists, as any unsetenv.
std::optional<std::string> take_updated_from();

// Writes out the log and replaces the program's image; returns only when that failed (with 1).
int restart_program(char** argv, logging::LogWriterGuard log);

}  // namespace plivor::app::lifecycle
