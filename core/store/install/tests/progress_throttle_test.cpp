/*
 * Feeds one throttle a fixed series of progress reports and checks after each whether it was
 * passed on.
 */
#include "core/store/install/progress_throttle.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace plivor::store {
namespace {

InstallProgress report(InstallPhase phase, std::uint64_t received) {
  return {ItemKind::plugin, "x", phase, received, std::nullopt};
}

TEST(ProgressThrottle, DownloadReportsPassEvery256KiBAndOtherPhasesAlways) {
  using P = InstallPhase;
  // The steps share one throttle, so their order counts. The last download report passed early on
  // is 50'000, and 256 KiB is 262'144, so the next one passes at 312'144 and not at 312'143. The
  // one after that passes at 312'144 + 262'144 = 574'288. Verifying, installing and starting carry
  // a count of 0 and must not move that base.
  const struct {
    InstallProgress progress;
    bool passes;
  } steps[] = {
      // While nothing was passed yet every download report goes through.
      {report(P::downloading, 0), true},
      {report(P::downloading, 0), true},
      {report(P::downloading, 50'000), true},
      {report(P::downloading, 100'000), false},
      {report(P::downloading, 300'000), false},
      {report(P::verifying, 0), true},
      {report(P::installing, 0), true},
      {report(P::downloading, 312'143), false},
      {report(P::downloading, 312'144), true},
      // Below the last passed count: d is 0.
      {report(P::downloading, 10), false},
      {report(P::starting, 0), true},
      {report(P::done, 0), true},
      {report(P::downloading, 574'288), true},
  };
  ProgressThrottle throttle;
  std::vector<InstallProgress> emitted;
  std::size_t expected = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(std::to_string(static_cast<int>(step.progress.phase)) + " " + std::to_string(step.progress.received));
    throttle.report(step.progress, [&](const InstallProgress& passed) { emitted.push_back(passed); });
    if (step.passes) ++expected;
    // Stops at the first wrong count, since later steps depend on it and back() needs a non-empty
    // vector.
    ASSERT_EQ(emitted.size(), expected);
    if (step.passes) {
      EXPECT_EQ(emitted.back().received, step.progress.received);
    }
  }
}

}  // namespace
}  // namespace plivor::store
