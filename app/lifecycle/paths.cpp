/*
 * Derives the data and log folders from HOME by joining paths; nothing is created or checked on
 * disk.
 */
#include "app/lifecycle/paths.hpp"

#include "plivor/version.hpp"

#include <cstdlib>

namespace plivor::app::lifecycle {

PlivorPaths PlivorPaths::from_data_dir(std::filesystem::path data_dir) {
  PlivorPaths paths;
  // Joined before the next line moves data_dir away; in the other order the logs path would start
  // from a moved-from value.
  paths.logs_dir = data_dir / "logs";
  paths.data_dir = std::move(data_dir);
  return paths;
}

std::expected<PlivorPaths, std::string> PlivorPaths::from_home(const char* home) {
  if (home == nullptr) return std::unexpected("cannot locate the data folder: HOME is not set");
  if (*home == '\0') return std::unexpected("cannot locate the data folder: HOME is empty");
  return from_data_dir(std::filesystem::path(home) / ".plivor");
}

std::expected<PlivorPaths, std::string> PlivorPaths::from_environment() { return from_home(std::getenv("HOME")); }

std::string_view version() { return plivor::version_text; }

}  // namespace plivor::app::lifecycle
