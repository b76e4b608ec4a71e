/*
 * Checks which rectangles the overlay draws, given the reported parts, concealment, scale and
 * whether a compositing manager runs. Reports and concealment are stored separately and combined
 * only when the shape is asked for. An absent shape and an empty list are different answers: the
 * first sets no limit, the second draws nothing.
 */
#include "app/surfaces/overlay_paint.hpp"

#include <gtest/gtest.h>

namespace plivor::app::surfaces {
namespace {

using platform::InputShape;
using platform::Rect;

TEST(OverlayPaint, DrawsOnlyTheReportedPartsWhereNothingBlends) {
  struct Case {
    const char* name;
    std::optional<std::vector<Rect>> parts;  // none: never reported
    bool concealed;
    bool composited;
    double scale;
    InputShape shape;
  };
  // The scaled row rounds outwards: 5 x 1.5 = 7.5 goes down to 7 and the far edge, 16 x 1.5 = 24,
  // stays, so the size is 17.
  const std::vector<Case> cases{
      {"before the first report", std::nullopt, false, false, 1.0, std::nullopt},
      {"concealed before the first report", std::nullopt, true, false, 1.0, std::vector<Rect>{}},
      {"nothing drawn", std::vector<Rect>{}, false, false, 1.0, std::vector<Rect>{}},
      {"a menu and its submenu", std::vector<Rect>{{8, 8, 180, 160}, {188, 90, 180, 40}}, false, false, 1.0,
       std::vector<Rect>{{8, 8, 180, 160}, {188, 90, 180, 40}}},
      // Outwards at a fractional scale: every pixel a part touches is drawn.
      {"scaled", std::vector<Rect>{{5, 5, 11, 11}}, false, false, 1.5, std::vector<Rect>{{7, 7, 17, 17}}},
      {"a part without area", std::vector<Rect>{{5, 5, 0, 10}, {1, 1, 2, 2}}, false, false, 1.0,
       std::vector<Rect>{{1, 1, 2, 2}}},
      {"concealed keeps nothing", std::vector<Rect>{{8, 8, 180, 160}}, true, false, 1.0, std::vector<Rect>{}},
      {"a compositing manager blends the rest", std::vector<Rect>{{8, 8, 180, 160}}, false, true, 1.0, std::nullopt},
      {"a compositing manager honours concealment", std::vector<Rect>{{8, 8, 180, 160}}, true, true, 1.0,
       std::nullopt},
  };
  for (const auto& c : cases) {
    OverlayPaint paint;
    // Reporting an empty list is not the same as not reporting, so the call is left out for the
    // rows without parts.
    if (c.parts) paint.report(*c.parts);
    paint.conceal(c.concealed);
    EXPECT_EQ(paint.shape(c.composited, c.scale), c.shape) << c.name;
  }
}

TEST(OverlayPaint, ShownAgainItDrawsTheLastReport) {
  OverlayPaint paint;
  paint.report({{8, 8, 100, 50}});
  paint.conceal(true);
  paint.report({{8, 8, 120, 60}});  // measured while concealed
  EXPECT_EQ(paint.shape(false, 1.0), InputShape(std::vector<Rect>{}));
  // Concealing only masked the stored parts, so the newer 120 x 60 report appears without being
  // sent again.
  paint.conceal(false);
  EXPECT_EQ(paint.shape(false, 1.0), InputShape(std::vector<Rect>{{8, 8, 120, 60}}));
}

}  // namespace
}  // namespace plivor::app::surfaces
