/*
 * Checks how the mode is read from the environment value, and the probe's log lines through a
 * capture. The recorder test passes its own time points, so the 30 s windows are tested without
 * waiting.
 */
#include "app/diagnostics/memory_probe.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/logging/capture.hpp"

namespace diagnostics = plivor::app::diagnostics;
namespace logging = plivor::logging;

TEST(MemoryProbe, ParseAndFlyoutLine) {
  const std::string wrong =
      "PLIVOR_MEMORY_PROBE must be observe, no-events, no-state, no-dom or no-clocks; unset it for normal operation";
  EXPECT_EQ(*diagnostics::mode_from_env(nullptr), diagnostics::Mode::none);
  EXPECT_EQ(*diagnostics::mode_from_env("no-events"), diagnostics::Mode::no_events);
  EXPECT_EQ(*diagnostics::mode_from_env("no-clocks"), diagnostics::Mode::no_clocks);
  // Names must match exactly: empty text, a trailing space, a capital letter and the word "none"
  // are all refused with the same message.
  for (const char* bad : {"", "observe ", "Observe", "none"}) EXPECT_EQ(diagnostics::mode_from_env(bad).error(), wrong) << bad;
  // The byte 0xFE occurs nowhere in valid UTF-8, so this fails before any name is compared.
  EXPECT_EQ(diagnostics::mode_from_env("\xfe").error(), "PLIVOR_MEMORY_PROBE must contain valid Unicode");
  EXPECT_EQ(diagnostics::mode_name(diagnostics::Mode::no_dom), "no-dom");

  logging::ScopedCapture capture;
  // The call without a mode must stay silent, so three calls leave two lines and index 0 is the
  // one with generation 7.
  diagnostics::log_memory_probe_flyout(diagnostics::Mode::none, "open", 1, "a");
  diagnostics::log_memory_probe_flyout(diagnostics::Mode::observe, "clear-scheduled", 7, std::nullopt);
  diagnostics::log_memory_probe_flyout(diagnostics::Mode::observe, "open", 8, "p/t");
  const auto lines = capture.find(diagnostics::memory_probe_target, "memory probe flyout");
  ASSERT_EQ(lines.size(), 2u);
  // The line was logged without a tile, and an absent field is a null pointer.
  EXPECT_EQ(lines[0].field("tile"), nullptr);
  EXPECT_EQ(*lines[0].field("generation"), 7);
  EXPECT_EQ(*lines[1].field("tile"), "p/t");
  EXPECT_EQ(*lines[1].field("mode"), "observe");
}

TEST(MemoryProbe, DeliveryRecorderSamplesEveryThirtySeconds) {
  using namespace std::chrono_literals;
  using Item = diagnostics::DeliveryRecorder::Item;
  const auto t0 = diagnostics::DeliveryRecorder::Clock::time_point{} + 1h;
  // Three of the four items count, with 10 + 5 + 1 = 16 bytes; the popup's 99 are skipped. The
  // sources stand out of order on purpose, for the order check below.
  const Item batch[] = {{"b", "t", "tile", 10}, {"a", "t", "flyout", 5}, {"a", "t", "popup", 99}, {"a", "s", "tile", 1}};
  logging::ScopedCapture capture;
  diagnostics::DeliveryRecorder none(diagnostics::Mode::none, t0);
  // At 40 s a recorder with a mode would already log, so the empty capture below covers this one
  // too.
  none.record(batch, t0 + 40s);
  diagnostics::DeliveryRecorder probe(diagnostics::Mode::no_events, t0);
  probe.record(batch, t0 + 10s);  // inside the first 30 s: counted, not suppressed, no sample yet
  EXPECT_TRUE(capture.events().empty());
  probe.record(batch, t0 + 30s);  // from 30 s on: suppressed; the window is full
  auto totals = capture.find(diagnostics::memory_probe_target, "memory probe persistent plugin delivery");
  ASSERT_EQ(totals.size(), 1u);
  // Two batches of three give 6 renders and 2 * 16 = 32 bytes. Only the second batch came at or
  // after 30 s, hence 3 suppressed.
  EXPECT_EQ(*totals[0].field("renders"), 6);
  EXPECT_EQ(*totals[0].field("html_bytes"), 32);
  EXPECT_EQ(*totals[0].field("suppressed"), 3);
  EXPECT_EQ(*totals[0].field("elapsed_ms"), 30000);
  const auto sources = capture.find(diagnostics::memory_probe_target, "memory probe plugin source");
  ASSERT_EQ(sources.size(), 3u);
  std::vector<std::string> order;
  for (const auto& s : sources)
    order.push_back(s.field("plugin_id")->get<std::string>() + "/" + s.field("tile_id")->get<std::string>() + "/" +
                    s.field("target")->get<std::string>());
  // Sorted by plugin, then tile, then target, whatever the order in the batch.
  EXPECT_EQ(order, (std::vector<std::string>{"a/s/tile", "a/t/flyout", "b/t/tile"}));
  capture.clear();
  // 59 - 30 = 29 s into the second window, just short of a sample. Had the window still begun at
  // t0, this batch would log.
  probe.record(batch, t0 + 59s);  // a new window started at 30 s
  EXPECT_TRUE(capture.events().empty());
}
