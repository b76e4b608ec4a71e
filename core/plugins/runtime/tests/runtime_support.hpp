// Helpers of the plugin runtime tests: the process-layer helpers, waiting for a manual clock's
// sleepers, and the paths of the fixtures and the uv stand-in.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/plugins/process/tests/process_test_support.hpp"

namespace plivor::plugins::testing {

// Waits (bounded) until a coroutine sleeps on the manual clock.
template <class Clock>
void wait_until_sleeping(Clock& clock) {
  for (int i = 0; i < 20000 && clock.sleepers() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

inline std::filesystem::path source_dir() { return PLIVOR_SOURCE_DIR; }
inline std::filesystem::path uv_stand_in() { return source_dir() / "tools" / "uv"; }
inline std::filesystem::path fixture(const std::string& name) {
  return source_dir() / "core" / "plugins" / "runtime" / "tests" / "fixtures" / name;
}

}  // namespace plivor::plugins::testing
