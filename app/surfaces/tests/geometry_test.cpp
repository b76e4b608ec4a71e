/*
 * Pins the pixel arithmetic behind surface placement with literal results, from scaling a
 * rectangle to seating one beside an anchor or in an area. These cases call pure functions, so
 * their order is free. The last test reads shared manager state, which must hold a rectangle
 * before an origin can be found.
 */
#include "app/surfaces/geometry.hpp"

#include <gtest/gtest.h>

#include "app/surfaces/surface_manager.hpp"
#include "app/surfaces/surface_window.hpp"
#include "app/surfaces/tests/fake_framework.hpp"

namespace plivor::app::surfaces {
namespace {

TEST(GeometryTest, TriggersMapWithHalvesAwayFromZero) {
  EXPECT_EQ(map_rect({0, 1040}, {10, 4, 32, 24}, 1.25), (Rect{13, 1045, 40, 30}));
  // 4.5 becomes 5 and -4.5 becomes -5, while a width of 0 is raised to 1.
  EXPECT_EQ(map_rect({0, 0}, {3, -3, 0, 1}, 1.5), (Rect{5, -5, 1, 2}));
  EXPECT_EQ(map_rect({2147483000, 0}, {1000, 0, 1, 1}, 1.0).x, 2147483647);
  EXPECT_EQ(bootstrap_thickness(1.5), 384u);
  EXPECT_EQ(bootstrap_thickness(0.0), 1u);
}

TEST(GeometryTest, PlacingBesideAnAnchor) {
  const Rect area{0, 0, 101, 100};
  EXPECT_EQ(place_rect_beside_anchor(area, 10, 10, Align::centre, true, 4, std::nullopt, 0), (Rect{45, 86, 10, 10}));
  // Right-aligned x is 101 - 10 - 4 = 87, which overlaps the anchor's 90 to 100, so y becomes 60 -
  // 6 - 10 = 44.
  EXPECT_EQ(place_rect_beside_anchor(area, 10, 10, Align::end, true, 4, Rect{90, 60, 10, 30}, 6), (Rect{87, 44, 10, 10}));
  // An anchor that does not overlap horizontally is ignored.
  EXPECT_EQ(place_rect_beside_anchor(area, 10, 10, Align::start, false, 4, Rect{60, 0, 10, 30}, 6), (Rect{4, 4, 10, 10}));
  EXPECT_EQ(place_rect_beside_anchor(area, 10, 10, Align::start, false, 4, Rect{0, 0, 10, 30}, 6), (Rect{4, 36, 10, 10}));
  EXPECT_EQ(place_rect_beside_anchor(area, 500, 500, Align::end, false, 4, std::nullopt, 0), (Rect{0, 0, 101, 100}));
}

TEST(GeometryTest, DockingInAnArea) {
  const Rect area{0, 0, 1920, 1040};
  // Width 0 counts as 1, centred at (1920 - 1) / 2 = 959 after truncation.
  EXPECT_EQ(clamp_rect_in_area(area, 0, 30, false), (Rect{959, 1010, 1, 30}));
  EXPECT_EQ(clamp_rect_in_area(area, 5000, 5000, true), (Rect{0, 0, 1920, 1040}));
  EXPECT_EQ(clamp_rect_in_area(area, 5000, 5000, false), (Rect{0, 0, 1920, 1040}));
  EXPECT_EQ(clamp_rect_in_area(area, 1920, 384, false), (Rect{0, 656, 1920, 384}));
}

TEST(GeometryTest, SurfaceOriginsComeFromTheManagerThenTheWindow) {
  testing::FakeFramework fw;
  SurfaceManager manager("t", std::nullopt, fw, {});
  EXPECT_TRUE(surface_screen_origin(manager, "bar").error().full_text().starts_with("surface has no managed or native position"));
  ASSERT_TRUE(manager.with_state([](SurfaceState& s) { s.bar_rect = Rect{0, 1040, 1920, 40}; }));
  EXPECT_EQ(*surface_screen_origin(manager, "bar"), (Point{0, 1040}));
  // A known origin is not enough here: mapping also needs the selected monitor.
  EXPECT_EQ(map_trigger_to_screen(manager, "bar", {10, 4, 32, 24}).error().full_text(), "monitor selection is not initialized");
}

}  // namespace
}  // namespace plivor::app::surfaces
