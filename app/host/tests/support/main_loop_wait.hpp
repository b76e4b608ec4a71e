// For the host's tests that run web views without a whole host (those with one use HostTest's
// run_until): the default main context run until a condition holds, and a small file's text.
#pragma once

#include <glib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace plivor::app::host::testing {

// Runs the main loop until `done` holds or `limit` passes.
template <class F>
bool spin_until(F done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(5000);
  }
  return true;
}

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace plivor::app::host::testing
