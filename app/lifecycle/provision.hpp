// `plivor --provision`: installs the managed Python runtime and ends with its outcome.
#pragma once

#include <filesystem>
#include <optional>

namespace plivor::app::lifecycle {

// On a single-threaded task runtime of its own: 0 when the runtime is ready, 2 when no uv could
// be found, 1 for every other outcome. One log line tells which.
int run_provision_mode(const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& uv);

}  // namespace plivor::app::lifecycle
