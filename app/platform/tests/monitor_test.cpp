/*
 * Turns hand-built monitor readings into inventories and checks their order, ids, labels and
 * primary flag, then covers the decoding of EDID product names and the merging of display-change
 * bursts. The inventory tests are pure: record() fills a MonitorReading and
 * build_monitor_inventory does the rest. The burst test instead runs a MonitorInventory on a real
 * Runtime and measures real time, so its sleeps and limits must be changed together.
 */
#include "app/platform/monitor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/platform/app_handle.hpp"
#include "app/platform/tests/fake_platform.hpp"
#include "core/runtime/runtime.hpp"

namespace {

using namespace plivor::app::platform;
using fakes::FakeBackend;

// Bounds are x, y, width, height, and work_area repeats them, so no test here can tell the two
// areas apart.
MonitorRecord record(std::optional<std::string> name, Rect bounds, std::optional<std::string> path = {},
                     std::optional<std::string> friendly = {}) {
  MonitorRecord r;
  r.device_name = std::move(name);
  r.device_path = std::move(path);
  r.friendly_name = std::move(friendly);
  r.bounds = bounds;
  r.work_area = bounds;
  return r;
}

TEST(MonitorInventory, XvfbScreenIsNamedByItsOutput) {
  MonitorReading reading;
  reading.monitors.push_back(record("screen", {0, 0, 1920, 1080}));
  reading.primary = reading.monitors[0];
  auto inventory = build_monitor_inventory(reading);
  ASSERT_EQ(inventory.size(), 1u);
  // printf screen | sha256sum
  EXPECT_EQ(inventory[0].id, "x11:4cd6c2914887dd4a68e4c9ffbed8b077f048cf795d6cfa0b801d43e0ea5a1560");
  EXPECT_EQ(inventory[0].label, "screen");
  EXPECT_TRUE(inventory[0].primary);
}

// Recorded from a two-output machine and a third monitor above; Xvfb itself shows one.
TEST(MonitorInventory, OrderIdentityLabelsAndPrimary) {
  // The input order differs from the expected one, which goes by y and then x: (0,-1080),
  // (-1920,0), (0,0), (1920,0). Sorting by x first would put DP-2 at the front.
  MonitorReading reading;
  reading.monitors = {
      record("HDMI-1", {1920, 0, 2560, 1440}, "HDMI-1/00ffffffffffff00", "   "),
      record("DP-1", {0, 0, 1920, 1080}, "DP-1/00ffffffffffff01", "DELL U2414H"),
      record(std::nullopt, {0, -1080, 1920, 1080}),
      record("DP-2", {-1920, 0, 1600, 900}),
  };
  // This record has neither path nor friendly name, yet it must still match the full DP-1 entry.
  reading.primary = record("DP-1", {0, 0, 1920, 1080});
  auto inventory = build_monitor_inventory(reading);
  ASSERT_EQ(inventory.size(), 4u);
  EXPECT_EQ(inventory[0].label, "1920\u00D71080");  // no name at all
  // The id is built from the device path, else the device name, else the origin written as "x,y".
  EXPECT_EQ(inventory[0].id, monitor_id("0,-1080"));
  EXPECT_EQ(inventory[1].label, "DP-2");  // no EDID: the connector
  EXPECT_EQ(inventory[1].id, monitor_id("DP-2"));
  EXPECT_EQ(inventory[2].label, "DELL U2414H");
  EXPECT_EQ(inventory[2].id, monitor_id("DP-1/00ffffffffffff01"));
  EXPECT_TRUE(inventory[2].primary);
  EXPECT_EQ(inventory[3].label, "HDMI-1");  // a blank product name
  EXPECT_FALSE(inventory[3].primary);
  EXPECT_EQ(find_monitor_by_id(inventory[2].id, inventory)->label, "DELL U2414H");
  // Upper-casing changes the hex digits and the prefix; ids match only in their exact case.
  std::string upper = inventory[2].id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(find_monitor_by_id(upper, inventory));
  EXPECT_FALSE(find_monitor_by_id(std::nullopt, inventory));
}

TEST(MonitorInventory, PrimaryNeedsSameBoundsAndName) {
  MonitorReading reading;
  // Two outputs showing the same area share their bounds, so only the name can decide which one is
  // primary.
  reading.monitors = {record("DP-1", {0, 0, 1920, 1080}), record("DP-2", {0, 0, 1920, 1080})};
  reading.primary = record("DP-2", {0, 0, 1920, 1080});
  auto inventory = build_monitor_inventory(reading);
  EXPECT_FALSE(inventory[0].primary);
  EXPECT_TRUE(inventory[1].primary);
  EXPECT_TRUE(build_monitor_inventory(MonitorReading{}).empty());
}

TEST(MonitorInventory, EdidProductName) {
  std::vector<std::uint8_t> edid(128, 0);
  const std::uint8_t name[] = {0, 0, 0, 0xFC, 0, 'D', 'E', 'L', 'L', ' ', 'P', '2', '4', '\n', ' ', ' ', ' ', ' '};
  // Descriptors are 18 bytes long and start at offset 54, so the second is at 54 + 18 = 72. Its
  // text starts at byte 5 and ends at the newline.
  std::copy(std::begin(name), std::end(name), edid.begin() + 72);  // the second descriptor
  EXPECT_EQ(edid_product_name(edid), "DELL P24");
  EXPECT_FALSE(edid_product_name(std::vector<std::uint8_t>(128, 0)));
  // Forty bytes end before the first descriptor, so the length has to be checked before reading.
  EXPECT_FALSE(edid_product_name(std::vector<std::uint8_t>(40, 0)));
  EXPECT_EQ(lower_hex(std::vector<std::uint8_t>{0x00, 0xAB, 0xff}), "00abff");
}

TEST(MonitorInventory, ABurstOfDisplayChangesRefreshesOnce) {
  FakeBackend backend;
  backend.monitors.monitors.push_back(record("screen", {0, 0, 1920, 1080}));
  MonitorInventory inventory(backend);
  plivor::runtime::Runtime runtime({1, 1});
  std::atomic<int> applied{0};
  std::vector<std::chrono::steady_clock::time_point> when;
  std::mutex m;
  AppHandle app;
  app.spawn = [&runtime](boost::asio::awaitable<void> task) { runtime.spawn(std::move(task)); };
  app.apply_monitor_topology = [&](std::vector<MonitorInfo> monitors, std::string reason) -> boost::asio::awaitable<Result> {
    EXPECT_EQ(reason, "topology");
    EXPECT_EQ(monitors.size(), 1u);
    // The test body reads the vector under the same mutex.
    std::lock_guard lock(m);
    when.push_back(std::chrono::steady_clock::now());
    ++applied;
    co_return Result{};
  };
  // Requests go out at about 0, 50 and 100 ms, each inside the delay of the one before, so only
  // the last may apply.
  for (int i = 0; i < 3; ++i) {
    inventory.spawn_monitor_topology_refresh(app, 0);
    if (i < 2) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const auto third = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(applied.load(), 1);
  std::lock_guard lock(m);
  ASSERT_EQ(when.size(), 1u);
  // Measured from the third request: a delay counted from the first would end about 100 ms sooner
  // and fail here.
  EXPECT_GE(when[0] - third, std::chrono::milliseconds(140));
}

}  // namespace
