// Where plivor keeps its data: $HOME/.plivor and the folders inside it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace plivor::app::lifecycle {

struct PlivorPaths {
  std::filesystem::path data_dir;  // $HOME/.plivor
  std::filesystem::path logs_dir;  // data_dir/logs

  static PlivorPaths from_data_dir(std::filesystem::path data_dir);
  // From a HOME value (nullptr: unset). An unset or empty HOME is an error with its text.
  static std::expected<PlivorPaths, std::string> from_home(const char* home);
  // From this process's HOME.
  static std::expected<PlivorPaths, std::string> from_environment();
};

// The program's version, the project version CMake was given ("1.5.0").
std::string_view version();

}  // namespace plivor::app::lifecycle
