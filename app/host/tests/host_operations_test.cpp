/*
 * Feeds JSON arguments and plain names straight to the host's decoders and checks what comes back,
 * with no window created. A decoder returns either the typed value or an error text; for window
 * sizes and buttons that text is compared in full, so a change of wording fails here. Most cases
 * sit in tables or lists that one loop walks, and the tests share no state, so they run in any
 * order.
 */
#include "app/host/host_operations.hpp"

#include <gtest/gtest.h>

namespace {

using namespace plivor::app::host;
using nlohmann::json;

// The kind of number is judged before its range: 1e20 and 800.5 are refused as floating point,
// while 0, -1 and 18446744073709551615 are integers and fail on value. The last is the largest
// unsigned 64-bit number, which a conversion made before the check could turn into -1.
TEST(HostOperations, WindowSizesAreCheckedBeforeTheyAreConverted) {
  const std::string cmd = "plugin:window|set_size";
  const std::string prefix = "invalid args `width` for command `plugin:window|set_size`: ";
  const std::string range = ", expected a window size from 1 to 32767 pixels";
  struct Case {
    std::string args;
    std::string error;  // empty: accepted
  } cases[] = {
      {R"({"width": 800, "height": 600})", ""},
      {R"({"width": 1, "height": 32767})", ""},
      {R"({"width": 1e20, "height": 600})", prefix + "invalid type: floating point `100000000000000000000.0`" + range},
      {R"({"width": 800.5, "height": 600})", prefix + "invalid type: floating point `800.5`" + range},
      {R"({"width": -1, "height": 600})", prefix + "invalid value: integer `-1`" + range},
      {R"({"width": 0, "height": 600})", prefix + "invalid value: integer `0`" + range},
      {R"({"width": 18446744073709551615, "height": 600})", prefix + "invalid value: integer `18446744073709551615`" + range},
      {R"({"width": "800", "height": 600})", prefix + "invalid type: string \"800\"" + range},
      {R"({"width": null, "height": 600})", prefix + "invalid type: null" + range},
      {R"({"height": 600})", prefix + "command plugin:window|set_size missing required key width"},
      {R"({"width": 800, "height": 40000})",
       "invalid args `height` for command `plugin:window|set_size`: invalid value: integer `40000`" + range},
      {"[800, 600]", prefix + "command plugin:window|set_size missing required key width"},
  };
  for (const auto& c : cases) {
    auto size = decode_window_size(json::parse(c.args), cmd);
    if (c.error.empty()) {
      // The streamed text is evaluated only when the expectation fails, so error() is read only
      // from a result that holds one.
      EXPECT_TRUE(size) << c.args << ": " << size.error();
    } else {
      // Stops the test here, because error() may not be read from a result that holds a size.
      ASSERT_FALSE(size) << c.args;
      EXPECT_EQ(size.error(), c.error);
    }
  }
  // The table checks only that good sizes are accepted; this checks that the number itself comes
  // through.
  EXPECT_EQ(decode_window_size(json::parse(R"({"width": 800, "height": 600})"), cmd)->height, 600);
}

// Each side is raised by itself to at least 640 by 480: 800x300 becomes 800x480 and 500x900
// becomes 640x900.
TEST(HostOperations, SettingsSizesKeepTheFloor) {
  struct Case {
    WindowSize asked, given;
  } cases[] = {{{300, 200}, {640, 480}}, {{800, 300}, {800, 480}}, {{500, 900}, {640, 900}}, {{1024, 768}, {1024, 768}}};
  for (const auto& c : cases) {
    WindowSize got = settings_size_floor(c.asked);
    EXPECT_EQ(got.width, c.given.width) << c.asked.width;
    EXPECT_EQ(got.height, c.given.height) << c.asked.height;
  }
}

TEST(HostOperations, ResizeDirectionsAndButtons) {
  const std::string cmd = "plugin:window|start_resize_dragging";
  const std::pair<const char*, ResizeEdge> edges[] = {
      {"North", ResizeEdge::north},           {"South", ResizeEdge::south},
      {"East", ResizeEdge::east},             {"West", ResizeEdge::west},
      {"NorthEast", ResizeEdge::north_east},  {"NorthWest", ResizeEdge::north_west},
      {"SouthEast", ResizeEdge::south_east},  {"SouthWest", ResizeEdge::south_west},
  };
  for (const auto& [name, edge] : edges) {
    auto got = decode_resize_edge(json{{"direction", name}}, cmd);
    ASSERT_TRUE(got) << name;
    EXPECT_EQ(*got, edge) << name;
  }
  // Names match by exact case, so "north" is refused like a number or a missing key.
  for (const json& bad : {json{{"direction", "north"}}, json{{"direction", 3}}, json::object()})
    EXPECT_TRUE(decode_resize_edge(bad, cmd).error().starts_with("invalid args `direction`")) << bad;
  // A missing button means 1, but one that is present must be an integer from 1 to 5; the text "1"
  // is not converted.
  EXPECT_EQ(decode_button(json::object(), cmd), 1u);
  EXPECT_EQ(decode_button(json{{"button", 3}}, cmd), 3u);
  for (const json& bad : {json{{"button", 0}}, json{{"button", 9}}, json{{"button", -1}}, json{{"button", "1"}}})
    EXPECT_EQ(decode_button(bad, cmd).error(),
              "invalid args `button` for command `plugin:window|start_resize_dragging`: expected a mouse button from 1 to 5")
        << bad;
}

TEST(HostOperations, EventNames) {
  for (const char* good : {"ping", "app-update-settings", "plivor://drag-drop", "a_b:c/d"})
    EXPECT_TRUE(valid_event_name(good)) << good;
  // The 129 letters fail on length alone, since the letter itself is accepted in other names.
  for (std::string bad : {std::string(), std::string("has space"), std::string("quote\""), std::string(129, 'a')})
    EXPECT_FALSE(valid_event_name(bad)) << bad;
}

}  // namespace
