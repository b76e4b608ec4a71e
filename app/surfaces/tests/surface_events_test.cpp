/*
 * Calls each event sender against the fake framework and compares the event name and the exact
 * JSON text it recorded. The text is what pins the key order, the null written for a number that
 * is not finite, and the words chosen for flags. A table of closures covers the payloads, and
 * separate checks after it cover the target window and a refused event name.
 */
#include "app/surfaces/surface_events.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "app/surfaces/tests/fake_framework.hpp"

namespace plivor::app::surfaces {
namespace {

using nlohmann::json;

TEST(SurfaceEvents, EachPayloadKeepsItsKeysInOrderAndNonFiniteNumbersAreNull) {
  testing::FakeFramework fw;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The generation stands second in the request but first in the payload, so the expected text
  // follows the order the sender writes and not that of the struct.
  const FlyoutRequest request{"plugin:clock:main", 9, FlyoutMode::peek, true};
  // The closures hold references to the locals above and run only in the loop below, within the
  // same scope.
  struct Case {
    std::function<Result()> send;
    std::string event;
    std::string payload;
  };
  // Doubles are written with a fraction, so -2 becomes -2.0, while generations stay whole numbers.
  // A false flag reads as `down` for the overlay and `bottom` for the tooltip. Menu items are
  // plain `json` objects, whose keys are sorted, so `z`, `a` comes out as `a`, `z`; the payload
  // around them keeps the order of insertion.
  const std::vector<Case> cases{
      {[&] { return emit_bar_pointer_sample(fw, std::array<double, 2>{1.5, nan}); }, "bar-pointer-sample", "[1.5,null]"},
      {[&] { return emit_bar_pointer_sample(fw, std::nullopt); }, "bar-pointer-sample", "null"},
      {[&] { return emit_surface_notice(fw, {"update_ready", 250}); }, "surface-notice", R"({"key":"update_ready","ttlMs":250})"},
      {[&] { return emit_flyout_closed(fw, request); }, "flyout-closed",
       R"({"generation":9,"tileId":"plugin:clock:main","mode":"peek","preserveContent":true})"},
      {[&] { return emit_overlay_placement(fw, 9, false, inf, 0.5, -2, 640); }, "overlay-placement",
       R"({"generation":9,"direction":"down","pointerX":null,"x":0.5,"y":-2.0,"maxHeight":640.0})"},
      {[&] { return emit_menu_placement(fw, 3, 408, 168); }, "menu-placement", R"({"generation":3,"anchorX":408.0,"anchorY":168.0})"},
      {[&] { return emit_surface_menu(fw, 3, json::array({{{"z", 1}, {"a", 2}}})); }, "surface-menu",
       R"({"generation":3,"items":[{"a":2,"z":1}]})"},
      {[&] { return emit_tooltip_placement(fw, 5, false, 1, 2); }, "tooltip-placement", R"({"generation":5,"side":"bottom","x":1.0,"y":2.0})"},
      {[&] { return emit_surface_tooltip(fw, 5, "hint"); }, "surface-tooltip", R"({"generation":5,"text":"hint"})"},
      {[&] { return emit_flyout_pin_requested(fw, 12); }, "flyout-pin-requested", "12"},
      {[&] { return emit_null_event(fw, "tooltip-closed"); }, "tooltip-closed", "null"},
      {[&] { return emit_named_surface_event(fw, "plugin-ui-bar", nlohmann::ordered_json::object()); }, "plugin-ui-bar", "{}"},
      {[&] { return emit_named_surface_event(fw, "settings-open-changed", true, "bar"); }, "settings-open-changed", "true"},
      {[&] {
         // A placement that is absent is written as an explicit null, so both keys are present in
         // the payload.
         return emit_named_surface_event(fw, "notification-placement",
                                         notification_placement_payload(std::array<double, 2>{730, 0}, std::nullopt));
       },
       "notification-placement", R"({"popup":{"x":730.0,"y":0.0},"notice":null})"},
  };
  for (const auto& c : cases) {
    fw.emitted.clear();
    ASSERT_TRUE(c.send()) << c.event;
    ASSERT_EQ(fw.emitted.size(), 1u);
    EXPECT_EQ(fw.emitted[0].event, c.event);
    EXPECT_EQ(fw.emitted[0].payload.dump(), c.payload) << c.event;
    // If the line above fails and this one holds, the values are right and only the key order or
    // the spelling of a number differs.
    EXPECT_EQ(json::parse(fw.emitted[0].payload.dump()), json::parse(c.payload)) << c.event;
  }
  // The table leaves targets unchecked; here the event has to go to the named window.
  ASSERT_TRUE(emit_named_surface_event(fw, "settings-open-changed", false, "bar"));
  EXPECT_EQ(fw.emitted.back().target, "bar");
  EXPECT_EQ(emit_named_surface_event(fw, "bad name", nullptr).error().full_text(), "illegal event name: bad name");
}

}  // namespace
}  // namespace plivor::app::surfaces
