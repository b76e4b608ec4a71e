// A plugin that floods its output and never answers initialize: the host keeps within the
// bound it has while it waits for its own answer, and a Stop still ends the run at once.
#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "core/logging/capture.hpp"
#include "core/plugins/runtime/tests/run_support.hpp"

// Freed items parked in ASan's default 256 MiB quarantine would read as growth; the bound is
// what this test measures.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=4:thread_local_quarantine_size_kb=256"; }

namespace plivor::plugins {
namespace {

using namespace plivor::plugins::testing;

// Resident memory of this process in KiB, from /proc/self/status.
long resident_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

TEST_F(RealPlugin, AFloodBeforeInitializeStaysWithinTheBoundAndAStopEndsIt) {
  const std::filesystem::path flooded = root_.path() / "flooded";
  ScopedEnv mode("PLIVOR_TEST_MODE", "flood");
  ScopedEnv bytes("PLIVOR_TEST_FLOOD_BYTES", std::to_string(96 << 20));
  ScopedEnv done("PLIVOR_TEST_FLOODED", flooded.string());
  RunContext context = make_context("firehose", PluginRuntime::exec);
  runtime::ManualClock clock;  // never moved: only the Stop can end the wait for initialize
  context.clock = &clock;
  StatusLog statuses;
  statuses.attach(context);
  logging::ScopedCapture capture;

  const long start = resident_kib();
  long peak = start;
  std::chrono::steady_clock::duration stop_took{};
  run_with_control(context, {}, [&](ControlSender& control, auto& future) {
    auto sample = [&] { peak = std::max(peak, resident_kib()); };
    // The unoptimized sanitizer build reads the flood at a few MB/s; two busy cores take minutes.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (!std::filesystem::exists(flooded) && std::chrono::steady_clock::now() < give_up) {
      sample();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(std::filesystem::exists(flooded)) << "the plugin wrote its flood";
    for (int i = 0; i < 100; ++i) {  // the last of it is still being read
      sample();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto stopped_at = std::chrono::steady_clock::now();
    EXPECT_TRUE(control.try_send(control::Stop{}));
    future.wait_for(std::chrono::seconds(30));
    stop_took = std::chrono::steady_clock::now() - stopped_at;
    sample();
  });
  EXPECT_LT(peak - start, 64 * 1024) << "KiB above the start";
  EXPECT_LT(stop_took, std::chrono::seconds(10));
  EXPECT_EQ(statuses.entries(), (std::vector<std::string>{"starting", "stopped"}));
  auto dropped = capture.find(std::string(runner_target), "plugin output dropped while the host waited for its answer");
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(*dropped[0].field("method"), "initialize");
  EXPECT_GT(dropped[0].field("dropped")->get<std::uint64_t>(), 100000u);
  EXPECT_EQ(processes_of("firehose"), 0);
}

}  // namespace
}  // namespace plivor::plugins
