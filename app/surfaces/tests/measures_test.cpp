/*
 * Exercises the path from a measure sent as JSON to a rectangle on screen: parsing, range checks,
 * then layout for flyouts, menus, tooltips and notifications. Measures are in CSS pixels and get
 * multiplied by the scale, while work areas, triggers and bars are already physical pixels. The
 * layout tests build their measures directly, so they depend on neither parsing nor validation.
 * Expected rectangles are mostly literals worked out by hand; the menu sweep instead checks rules
 * over many combinations.
 */
#include "app/surfaces/measures.hpp"

#include <gtest/gtest.h>

#include "app/surfaces/geometry.hpp"
#include "app/surfaces/presentation.hpp"

namespace plivor::app::surfaces {
namespace {

using nlohmann::json;
using plivor::json::from_value;

TEST(Measures, ValidationTakesTheSizeBeforeTheSpacing) {
  struct Case {
    OverlayMeasure m;
    std::string error;  // empty: accepted
  };
  // Both limits are inclusive, so 1, 16384 and 512 pass. The third row breaks the size and the
  // spacing rule at once and must report the size, which fixes the order of the checks.
  const std::vector<Case> flyouts{
      {{1, 16384, 1, 512, 512, 512}, ""},
      {{1, 0, 10, 8, 8, 0}, "overlay size must be between 1 and 16384 CSS pixels"},
      {{1, 16385, 10, 513, 8, 0}, "overlay size must be between 1 and 16384 CSS pixels"},
      {{1, 10, 10, 8, 513, 0}, "overlay spacing must not exceed 512 CSS pixels"},
      {{1, 10, 10, 8, 8, 513}, "overlay spacing must not exceed 512 CSS pixels"},
  };
  for (const auto& c : flyouts) EXPECT_EQ(check_measure(c.m).value_or(""), c.error);
  EXPECT_EQ(check_measure(MenuMeasure{1, 10, 0, 513}).value_or(""), "menu size must be between 1 and 16384 CSS pixels");
  EXPECT_EQ(check_measure(MenuMeasure{1, 10, 10, 513}).value_or(""), "menu inset must not exceed 512 CSS pixels");
  EXPECT_FALSE(check_measure(MenuMeasure{1, 10, 10, 512}));
  EXPECT_EQ(check_measure(TooltipMeasure{1, 16385, 10, 513, 8}).value_or(""),
            "tooltip size must be between 1 and 16384 CSS pixels");
  EXPECT_EQ(check_measure(TooltipMeasure{1, 10, 10, 8, 513}).value_or(""),
            "tooltip spacing must not exceed 512 CSS pixels");
  // Popup width 0 and edge inset 513 are both out of range. The size error hides the spacing error
  // until the popup is removed, and an absent size is not checked at all.
  NotificationMeasure n{platform::SurfaceSize{0, 10}, platform::SurfaceSize{10, 10}, 513, 0};
  EXPECT_EQ(check_measure(n).value_or(""), "surface size must be between 1 and 16384 CSS pixels");
  n.popup = std::nullopt;
  EXPECT_EQ(check_measure(n).value_or(""), "notification spacing must not exceed 512 CSS pixels");
  n.edge_inset = 512;
  EXPECT_FALSE(check_measure(n));
}

TEST(Measures, ReadAsObjectsWithExactlyTheirKeysOrAsArrays) {
  auto flyout = from_value<OverlayMeasure>(
      json{{"generation", 3}, {"width", 300}, {"height", 200}, {"inset", 8}, {"gap", 6}, {"pointerReserve", 10}});
  ASSERT_TRUE(flyout);
  EXPECT_EQ(flyout->pointer_reserve, 10u);
  // One unknown key is enough to reject the object, just as a missing key is in the next check.
  EXPECT_FALSE(from_value<OverlayMeasure>(json{{"generation", 3}, {"width", 300}, {"height", 200}, {"inset", 8},
                                                     {"gap", 6}, {"pointerReserve", 10}, {"extra", 1}}));
  EXPECT_FALSE(from_value<OverlayMeasure>(json{{"generation", 3}, {"width", 300}}));
  // The array form goes by position: generation, width, height, inset. Its length must match
  // exactly, so three elements fail below.
  EXPECT_EQ(from_value<MenuMeasure>(json::array({4, 200, 160, 4}))->inset, 4u);
  EXPECT_FALSE(from_value<MenuMeasure>(json{{"generation", 1}, {"width", 1}, {"height", 1}, {"inset", 1}, {"gap", 1}}));
  EXPECT_FALSE(from_value<MenuMeasure>(json::array({4, 200, 160})));
  // Extents are unsigned whole numbers: a negative or fractional value makes parsing fail instead
  // of being clamped or rounded.
  EXPECT_FALSE(from_value<TooltipMeasure>(json::array({4, -1, 160, 1, 1})));
  EXPECT_FALSE(from_value<TooltipMeasure>(json::array({4, 1.5, 160, 1, 1})));
  // A null popup and a notice key that is left out both read as absent. The two spacings have no
  // such default, so an object without gap is refused further down.
  auto notification = from_value<NotificationMeasure>(json{{"popup", nullptr}, {"edgeInset", 20}, {"gap", 12}});
  ASSERT_TRUE(notification);
  EXPECT_FALSE(notification->popup);
  EXPECT_FALSE(notification->notice);
  EXPECT_FALSE(from_value<NotificationMeasure>(json{{"popup", {{"width", 1}, {"height", 1}, {"depth", 1}}},
                                                          {"edgeInset", 20}, {"gap", 12}}));
  EXPECT_FALSE(from_value<NotificationMeasure>(json{{"edgeInset", 20}}));
}

TEST(Measures, FlyoutPlacementOfTheWorkedExamples) {
  const Rect work{0, 0, 1920, 1040};
  const auto up = flyout_layout(work, 1.5, {100, 1040, 40, 40}, {1, 300, 200, 8, 6, 10}, true);
  // At scale 1.5 the size is 450 x 300 and the inset 12. Centring on the trigger's middle, 120,
  // gives x = 120 - 225 = -105, which is clamped to 12. Vertically 1040 - 9 + 15 - 300 = 746 would
  // end below the work area, so y drops to 1040 - 300 = 740.
  EXPECT_EQ(up.rect, (Rect{12, 740, 450, 300}));
  // The pointer is relative to the flyout's left edge, so it follows the clamping: 120 - 12 = 108
  // still points at the trigger's middle.
  EXPECT_EQ(up.pointer_x, 108u);
  EXPECT_TRUE(up.up);
  // Wider than the work area: its width, inset 0.
  const auto wide = flyout_layout(work, 1.0, {1800, 0, 40, 40}, {1, 3000, 200, 8, 6, 0}, false);
  // y is 0 + 40 + 6 - 1 = 45, because the pointer reserve of 0 counts as 1.
  EXPECT_EQ(wide.rect, (Rect{0, 45, 1920, 200}));
  EXPECT_EQ(wide.pointer_x, 1820u);
  // Spacings of 0 act as one physical pixel each.
  const auto tight = flyout_layout(work, 1.0, {900, 0, 40, 40}, {1, 100, 100, 0, 0, 0}, false);
  EXPECT_EQ(tight.rect.y, 40);  // gap 1 minus reserve 1
  EXPECT_EQ(tight.pointer_x, 50u);
}

TEST(Measures, MenuPlacementDoublesTheWidth) {
  const Rect work{0, 0, 1920, 1040};
  // Scaled, the menu is 250 x 200 with inset 5, giving 2 * 250 + 2 * 5 = 510 by 200 + 2 * 5 = 210.
  // From (1800, 900) that would cross the right and bottom edges, so it ends at the anchor
  // instead: 1800 - 510 = 1290 and 900 - 210 = 690.
  EXPECT_EQ(menu_layout(work, 1.25, {1800, 900}, {1, 200, 160, 4}), (Rect{1290, 690, 510, 210}));
  EXPECT_EQ(menu_layout(work, 1.25, {100, 100}, {1, 200, 160, 4}), (Rect{100, 100, 510, 210}));
  EXPECT_EQ(menu_layout(work, 1.0, {100, 100}, {1, 1000, 160, 4}), (Rect{0, 100, 1920, 168}));
}

// Strict comparisons let rectangles share an edge without intersecting. Widening to 64 bits first
// matters because a signed position plus an unsigned extent would otherwise be computed as
// unsigned, and a negative x would wrap.
bool intersects(const Rect& a, const Rect& b) {
  return std::int64_t{a.x} < std::int64_t{b.x} + b.w && std::int64_t{b.x} < std::int64_t{a.x} + a.w &&
         std::int64_t{a.y} < std::int64_t{b.y} + b.h && std::int64_t{b.y} < std::int64_t{a.y} + a.h;
}

// Shared edges count as inside, so a rectangle is inside itself.
bool inside(const Rect& inner, const Rect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && std::int64_t{inner.x} + inner.w <= std::int64_t{outer.x} + outer.w &&
         std::int64_t{inner.y} + inner.h <= std::int64_t{outer.y} + outer.h;
}

TEST(Measures, FlyoutGoesPastTheBarsOtherRow) {
  const Rect work{0, 0, 1920, 1080};
  const OverlayMeasure m{1, 340, 423, 12, 14, 1};
  struct Case {
    const char* name;
    Rect trigger;
    bool up;
    std::optional<Rect> bar;
    std::int32_t y;
  };
  // Without a bar in the way, y is 1026 - 14 + 1 - 423 = 590 going up and 18 + 36 + 14 - 1 = 67
  // going down. With two rows, 590 + 423 = 1013 would run into a bar starting at 962, so the gap
  // is measured from the bar and the pointer reserve drops out.
  const std::vector<Case> cases{
      // One row: the flyout above the tile already clears the bar, and stays where it was.
      {"one row at the bottom", {860, 1026, 200, 36}, true, Rect{160, 1018, 1600, 52}, 590},
      {"one row at the top", {860, 18, 200, 36}, false, Rect{160, 10, 1600, 52}, 67},
      // Two rows with the tile in the row at the edge: past the row of shortcuts, not over it.
      {"rows at the bottom", {860, 1026, 200, 36}, true, Rect{160, 962, 1600, 108}, 962 - 14 - 423},
      {"rows at the top", {860, 18, 200, 36}, false, Rect{160, 10, 1600, 108}, 10 + 108 + 14},
      // A bar beside the flyout, not under it, does not move it.
      {"bar elsewhere", {100, 1026, 40, 36}, true, Rect{1500, 962, 400, 108}, 590},
  };
  for (const auto& c : cases) {
    const auto placed = flyout_layout(work, 1.0, c.trigger, m, c.up, c.bar);
    EXPECT_EQ(placed.rect.y, c.y) << c.name;
    EXPECT_EQ(placed.up, c.up) << c.name;
    if (c.bar) {
      EXPECT_FALSE(intersects(placed.rect, *c.bar)) << c.name;
    }
  }
}

// Taller than the room beside the bar: cut to that room, clear of the bar, and the room is said.
TEST(Measures, TallFlyoutIsCutToTheRoomBesideTheBar) {
  const Rect work{0, 0, 1920, 1080};
  // 16384 is the largest height validation accepts, far beyond this work area, so the cut is
  // forced in each case.
  const OverlayMeasure tall{1, 340, 16384, 12, 14, 1};
  struct Case {
    const char* name;
    Rect trigger;
    bool up;
    std::optional<Rect> bar;
    std::uint32_t room;
  };
  // Room is what lies between the far edge of the work area and the bar, less the gap: 1018 - 14 =
  // 1004 for one row at the bottom. With no bar it is measured from the trigger and the reserve is
  // added back: 1026 - 14 + 1 = 1013.
  const std::vector<Case> cases{
      {"one row at the bottom", {860, 1026, 200, 36}, true, Rect{160, 1018, 1600, 52}, 1018 - 14},
      {"one row at the top", {860, 18, 200, 36}, false, Rect{160, 10, 1600, 52}, 1080 - 62 - 14},
      {"rows at the bottom", {860, 1026, 200, 36}, true, Rect{160, 962, 1600, 108}, 962 - 14},
      {"no bar known", {860, 1026, 200, 36}, true, std::nullopt, 1026 - 14 + 1},
  };
  for (const auto& c : cases) {
    const auto placed = flyout_layout(work, 1.0, c.trigger, tall, c.up, c.bar);
    EXPECT_EQ(placed.room, c.room) << c.name;
    EXPECT_EQ(placed.rect.h, c.room) << c.name;
    EXPECT_TRUE(inside(placed.rect, work)) << c.name;
    if (c.bar) {
      EXPECT_FALSE(intersects(placed.rect, *c.bar)) << c.name;
    }
  }
  // What fits keeps its height and is told the room it has.
  const auto small = flyout_layout(work, 2.0, {860, 1026, 200, 36}, {1, 340, 100, 12, 14, 1}, true, Rect{160, 1018, 1600, 52});
  EXPECT_EQ(small.rect.h, 200u);
  // The gap scales too: 14 * 2 = 28, so the room is 990 although the flyout uses just 200 of it.
  EXPECT_EQ(small.room, 1018u - 28u);
}

TEST(Measures, AreaBesideTheBarIsTheStripAwayFromItsEdge) {
  const Rect work{0, 0, 1920, 1080};
  struct Case {
    std::optional<Rect> bar;
    Rect area;
  };
  // The strip keeps the full width of the work area even beside a narrow bar. Only the part of the
  // bar within the area is taken off: a bar from -20 to 20 leaves 1080 - 20 = 1060. When the bar
  // misses the area, fills it or has no size, the whole work area comes back.
  const std::vector<Case> cases{
      {std::nullopt, work},
      {Rect{0, 0, 1920, 32}, {0, 32, 1920, 1048}},
      {Rect{0, 1048, 1920, 32}, {0, 0, 1920, 1048}},
      {Rect{200, 1040, 400, 40}, {0, 0, 1920, 1040}},  // a bar narrower than the work area
      {Rect{0, -20, 1920, 40}, {0, 20, 1920, 1060}},   // partly past the edge (autohide)
      {Rect{0, 0, 1920, 1080}, work},                  // nothing left beside it
      {Rect{0, 2000, 1920, 32}, work},                 // on another monitor
      {Rect{3000, 0, 1920, 32}, work},
      {Rect{0, 0, 0, 0}, work},
  };
  for (const auto& c : cases)
    EXPECT_EQ(area_beside_bar(work, c.bar), c.area) << (c.bar ? platform::rect_text(*c.bar) : "no bar");
}

// A right click anywhere near the screen's edges, the bar at either edge: the menu's area lies
// in the work area, never on the bar, with room for the menu and its submenu beside it.
TEST(Measures, MenuAreaStaysInTheWorkAreaAndOffTheBar) {
  const Rect work{0, 0, 1920, 1080};
  const std::vector<Rect> bars{{0, 0, 1920, 32}, {0, 1048, 1920, 32}, {0, 0, 1920, 56}, {0, 1024, 1920, 56}};
  // Besides corners and centre, these include the pixels on both sides of each 32-pixel bar's
  // inner edge (31 and 32, 1047 and 1048) and two points outside the work area.
  const std::vector<Point> anchors{{0, 0},       {1919, 0},   {0, 1079},   {1919, 1079}, {960, 540}, {10, 10},
                                   {1900, 1060}, {960, 31},   {960, 32},   {960, 1047},  {960, 1048}, {0, 540},
                                   {1919, 540},  {960, 1079}, {960, 0},    {-50, -50},   {2500, 2500}};
  // The third menu exceeds the free strip in both directions at either scale, so it exercises the
  // cut; the last is the smallest size allowed.
  const std::vector<MenuMeasure> measures{{1, 180, 160, 8}, {1, 240, 400, 8}, {1, 1000, 2000, 8}, {1, 1, 1, 0}};
  for (const double scale : {1.0, 1.5}) {
    for (const Rect& bar : bars) {
      const Rect free = area_beside_bar(work, bar);
      for (const Point a : anchors) {
        for (const MenuMeasure& m : measures) {
          const Rect r = menu_layout(work, scale, a, m, bar);
          // The loops run 544 combinations, so a failure has to carry its own inputs to be
          // reproducible.
          const std::string where = "anchor " + std::to_string(a.x) + "," + std::to_string(a.y) + " bar " +
                                    platform::rect_text(bar) + " scale " + std::to_string(scale) + " menu " +
                                    std::to_string(m.width) + "x" + std::to_string(m.height) + " -> " +
                                    platform::rect_text(r);
          EXPECT_TRUE(inside(r, free)) << where;
          EXPECT_FALSE(intersects(r, bar)) << where;
          // Scaling each extent before doubling and adding keeps the expected rounding per value,
          // as in the layout: 180 at 1.5 is 270, so the width is 2 * 270 + 2 * 12 = 564.
          const std::uint32_t w = scale_extent(m.width, scale), h = scale_extent(m.height, scale);
          const std::uint32_t i = scale_extent(m.inset, scale);
          EXPECT_EQ(r.w, std::min<std::uint32_t>(2 * w + 2 * i, free.w)) << where;
          EXPECT_EQ(r.h, std::min<std::uint32_t>(h + 2 * i, free.h)) << where;
        }
      }
    }
  }
  // Where it fits it opens at the anchor, below a bar at the top and above one at the bottom.
  EXPECT_EQ(menu_layout(work, 1.0, {500, 10}, {1, 180, 160, 8}, Rect{0, 0, 1920, 32}), (Rect{500, 40, 376, 176}));
  // An anchor on the bar is pulled off it by the inset as well: 1048 - 8 - 176 = 864, and with the
  // bar on top 32 + 8 = 40.
  EXPECT_EQ(menu_layout(work, 1.0, {500, 1060}, {1, 180, 160, 8}, Rect{0, 1048, 1920, 32}), (Rect{500, 864, 376, 176}));
  EXPECT_EQ(menu_layout(work, 1.0, {500, 300}, {1, 180, 160, 8}, Rect{0, 0, 1920, 32}), (Rect{500, 300, 376, 176}));
  // Near the right edge it ends at the anchor.
  EXPECT_EQ(menu_layout(work, 1.0, {1900, 300}, {1, 180, 160, 8}, Rect{0, 0, 1920, 32}), (Rect{1524, 300, 376, 176}));
}

TEST(Measures, TooltipPlacementNeverFlips) {
  const Rect work{0, 0, 1920, 1040};
  const auto above = tooltip_layout(work, 1.0, {0, 1000, 40, 40}, {1, 100, 20, 8, 8}, true);
  // Centring gives 20 - 50 = -30, raised to the inset of 8; y is 1000 - 8 - 20 = 972.
  EXPECT_EQ(above.rect, (Rect{8, 972, 100, 20}));
  EXPECT_TRUE(above.top);
  const auto right = tooltip_layout(work, 1.0, {1900, 1000, 20, 40}, {1, 100, 20, 8, 8}, true);
  EXPECT_EQ(right.rect.x, 1920 - 100 - 8);
  // Bar at the top, anchor at the bottom of the work area: clamped over the anchor, still below.
  const auto clamped = tooltip_layout(work, 1.0, {500, 1020, 40, 20}, {1, 100, 20, 8, 8}, false);
  // Below the anchor would be 1040 + 8 = 1048, past the work area, so y is 1040 - 20 = 1020. The
  // inset is not kept vertically, and top stays false because the side follows the bar, not the
  // space left.
  EXPECT_EQ(clamped.rect.y, 1020);
  EXPECT_FALSE(clamped.top);
  // Gap 3 at scale 1.5 is 5 physical pixels (4.5 away from zero); a width beyond the area is cut.
  EXPECT_EQ(tooltip_layout(work, 1.5, {500, 100, 40, 20}, {1, 10, 10, 0, 3}, false).rect.y, 125);
  EXPECT_EQ(tooltip_layout(work, 1.0, {500, 100, 40, 20}, {1, 5000, 10, 8, 3}, false).rect, (Rect{0, 123, 1920, 10}));
}

TEST(Measures, NotificationPlacementKeepsClearOfTheDock) {
  const Rect work{0, 0, 1920, 1040};
  const NotificationMeasure m{platform::SurfaceSize{360, 120}, platform::SurfaceSize{300, 40}, 20, 12};
  const Rect dock{760, 976, 400, 48};
  auto layout = notification_layout(work, 1.0, m, config::PopupPosition::bottom_right, config::BarPosition::bottom, dock);
  // The popup sits 20 from both edges: 1920 - 360 - 20 = 1540 and 1040 - 120 - 20 = 900.
  EXPECT_EQ(layout.popup, (Rect{1540, 900, 360, 120}));
  // The notice is stacked over the dock with the gap between them: 976 - 12 - 40 = 924.
  EXPECT_EQ(layout.notice, (Rect{810, 924, 300, 40}));
  // One window covers both parts, so it spans from the notice's left edge at 810 to the popup's
  // right edge at 1900, a width of 1090 that includes the empty space between them.
  EXPECT_EQ(layout.window, (Rect{810, 900, 1090, 120}));
  layout = notification_layout(work, 1.0, m, config::PopupPosition::top_right, config::BarPosition::bottom, dock);
  EXPECT_EQ(layout.popup->y, 20);
  layout = notification_layout(work, 1.0, {std::nullopt, std::nullopt, 0, 0}, config::PopupPosition::top_right,
                               config::BarPosition::bottom, dock);
  // With neither popup nor notice there is nothing to enclose, so no window rectangle results.
  EXPECT_FALSE(layout.window);
}

TEST(Measures, UnionSaturatesItsExtent) {
  // Absent entries are skipped. The right edge is max(400, 550) and the bottom max(1000, 900),
  // hence 450 x 400 from (100, 600).
  EXPECT_EQ(union_rect({Rect{100, 800, 300, 200}, std::nullopt, Rect{350, 600, 200, 300}}), (Rect{100, 600, 450, 400}));
  // The true span is wider than 32 unsigned bits can hold, so it stops at the maximum instead of
  // wrapping to a small width. The lowest int is written as a subtraction because its magnitude
  // does not fit an int literal.
  EXPECT_EQ(union_rect({Rect{-2147483647 - 1, 0, 10, 10}, Rect{2147483647, 0, 4294967295u, 10}})->w, 4294967295u);
  EXPECT_FALSE(union_rect({std::nullopt}));
}

}  // namespace
}  // namespace plivor::app::surfaces
