#include "app/host/host_operations.hpp"

#include <gtest/gtest.h>

namespace {

using namespace plivor::app::host;
using nlohmann::json;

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
      EXPECT_TRUE(size) << c.args << ": " << size.error();
    } else {
      ASSERT_FALSE(size) << c.args;
      EXPECT_EQ(size.error(), c.error);
    }
  }
  EXPECT_EQ(decode_window_size(json::parse(R"({"width": 800, "height": 600})"), cmd)->height, 600);
}

TEST(HostOperations, EventNames) {
  for (const char* good : {"ping", "app-update-settings", "plivor://drag-drop", "a_b:c/d"})
    EXPECT_TRUE(valid_event_name(good)) << good;
  for (std::string bad : {std::string(), std::string("has space"), std::string("quote\""), std::string(129, 'a')})
    EXPECT_FALSE(valid_event_name(bad)) << bad;
}

}  // namespace
