/*
 * Checks how the effective monitor is chosen and how that choice is reported to the settings
 * window. The first test feeds hand-made inventories and preferences straight to
 * select_effective_monitor, which needs no manager. The second goes through a SurfaceManager over
 * the scripted framework, where initialize_monitor_selection has to succeed before
 * get_monitor_state has anything to report.
 */
#include "app/surfaces/monitor_selection.hpp"

#include <gtest/gtest.h>

#include "app/surfaces/tests/fake_framework.hpp"

namespace plivor::app::surfaces {
namespace {

using testing::monitor;

struct Case {
  const char* name;
  std::vector<bool> primary;  // displays A, B, ... and their primary flags
  std::optional<std::string> preferred;
  // Zero-based index into the inventory, so 1 is display B.
  std::size_t chosen;
  std::string_view reason;
};

TEST(MonitorSelectionTest, PreferredThenPrimaryThenFirst) {
  const Case cases[] = {
      {"primary wins without a preference", {false, true}, std::nullopt, 1, "none"},
      {"first when none is primary", {false, false}, std::nullopt, 0, "primary-unavailable-first"},
      {"first of two primaries", {false, true, true}, std::nullopt, 1, "none"},
      {"preferred display", {false, true}, "A", 0, "none"},
      {"preferred gone, primary", {false, true}, "C", 1, "preferred-disconnected-primary"},
      {"preferred gone, first", {false, false}, "C", 0, "preferred-disconnected-first"},
  };
  for (const auto& c : cases) {
    std::vector<MonitorInfo> inventory;
    // Ids follow the position: {false, true} becomes displays A and B, so a preference for "C" in
    // a two-display row names one that is not connected.
    for (std::size_t i = 0; i < c.primary.size(); ++i)
      inventory.push_back(monitor(std::string(1, static_cast<char>('A' + i)), {0, 0, 100, 100}, 1.0, c.primary[i]));
    std::optional<config::MonitorPreference> pref;
    // The label matches no display on purpose: the "preferred display" row still picks A, so the
    // id alone decides.
    if (c.preferred) pref = config::MonitorPreference{*c.preferred, "a label that differs"};
    auto choice = select_effective_monitor(inventory, pref);
    ASSERT_TRUE(choice) << c.name;
    EXPECT_EQ(choice->index, c.chosen) << c.name;
    EXPECT_EQ(choice->fallback_reason, c.reason) << c.name;
  }
  EXPECT_EQ(select_effective_monitor({}, std::nullopt).error().full_text(), "no connected monitor is available");
}

TEST(MonitorSelectionTest, StateForTheSettingsWindow) {
  testing::FakeFramework fw;
  config::PlivorConfig config = config::PlivorConfig::defaults();
  SurfaceManager manager("t", std::nullopt, fw, [&] { return config; });
  EXPECT_EQ(get_monitor_state(manager).error().full_text(), "monitor selection is not initialized");
  fw.monitors = {monitor("A", {0, 0, 1920, 1040}), monitor("B", {1920, 0, 2560, 1400}, 1.5, true)};
  ASSERT_TRUE(initialize_monitor_selection(manager));
  auto state = get_monitor_state(manager);
  ASSERT_TRUE(state);
  // Width and height are the full bounds: the work areas above are 1040 and 1400 high, the report
  // says 1080 and 1440.
  EXPECT_EQ(state->dump(),
            R"({"monitors":[{"id":"A","label":"Display A","width":1920,"height":1080,"scaleFactor":1.0,"primary":false},)"
            R"({"id":"B","label":"Display B","width":2560,"height":1440,"scaleFactor":1.5,"primary":true}],)"
            R"("effectiveId":"B","preferredConnected":true})");
  // The manager reads the configuration through a lambda that captures it by reference, so this
  // change is seen without a new initialization.
  config.layout.monitor = config::MonitorPreference{"C", "old"};
  EXPECT_FALSE((*get_monitor_state(manager))["preferredConnected"].get<bool>());
  // An empty inventory changes nothing.
  fw.monitors.clear();
  EXPECT_FALSE(initialize_monitor_selection(manager));
  EXPECT_EQ(manager.effective_monitor()->id, "B");
}

}  // namespace
}  // namespace plivor::app::surfaces
