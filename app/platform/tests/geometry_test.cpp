/*
 * Checks how JSON becomes Rect and SurfaceSize, including the exact error wording. Both accept an
 * object or an array of exact length, but Rect ignores unknown keys while SurfaceSize rejects
 * them.
 */
#include "app/platform/geometry.hpp"

#include <gtest/gtest.h>

namespace {

using plivor::app::platform::Rect;
using plivor::app::platform::SurfaceSize;
namespace json = plivor::json;

// Rows that expect an error leave `rect` at its default, which is then not compared.
struct Case {
  const char* text;
  const char* error;  // nullptr: decodes
  Rect rect{};
};

TEST(GeometryRecords, RectFromObjectsAndArrays) {
  // The third row holds the extremes of i32 and u32; later rows step just outside. Columns count
  // from 1 and point at the last character read: in `{"x":0.5` that is the 5, column 8, and for a
  // repeated key its closing quote, column 10.
  const Case cases[] = {
      {R"({"x":1,"y":-2,"w":3,"h":4,"extra":true})", nullptr, {1, -2, 3, 4}},
      {R"([5,6,7,8])", nullptr, {5, 6, 7, 8}},
      {R"({"x":-2147483648,"y":0,"w":4294967295,"h":0})", nullptr, {-2147483648, 0, 4294967295u, 0}},
      {R"([1,2,3])", "invalid length 3, expected struct Rect with 4 elements at line 1 column 7"},
      {R"([1,2,3,4,5])", "invalid length 5, expected fewer elements in array at line 1 column 11"},
      {R"({"x":0.5,"y":0,"w":1,"h":1})", "invalid type: floating point `0.5`, expected i32 at line 1 column 8"},
      {R"({"x":4.0,"y":0,"w":1,"h":1})", "invalid type: floating point `4.0`, expected i32 at line 1 column 8"},
      {R"({"x":-2147483649,"y":0,"w":1,"h":1})", "invalid value: integer `-2147483649`, expected i32 at line 1 column 16"},
      {R"({"x":0,"y":0,"w":-1,"h":1})", "invalid value: integer `-1`, expected u32 at line 1 column 19"},
      {R"({"x":0,"y":0,"w":1})", "missing field `h` at line 1 column 19"},
      {R"({"x":0,"x":0,"y":0,"w":1,"h":1})", "duplicate field `x` at line 1 column 10"},
  };
  for (const Case& c : cases) {
    auto r = json::from_text<Rect>(c.text);
    if (!c.error) {
      // Must be an ASSERT, since the next line dereferences the result.
      ASSERT_TRUE(r) << c.text << ": " << r.error().to_string();
      EXPECT_EQ(*r, c.rect) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().to_string(), c.error) << c.text;
    }
  }
}

TEST(GeometryRecords, SurfaceSizeIsStrictAboutItsKeys) {
  EXPECT_EQ(*json::from_text<SurfaceSize>(R"({"width":10,"height":20})"), (SurfaceSize{10, 20}));
  EXPECT_EQ(*json::from_text<SurfaceSize>("[10,20]"), (SurfaceSize{10, 20}));
  // Goes through an already parsed value rather than text, so there is no position to report.
  auto extra = json::from_value<SurfaceSize>(nlohmann::json::parse(R"({"width":1,"height":2,"depth":3})"));
  ASSERT_FALSE(extra);
  EXPECT_EQ(extra.error().message(), "unknown field `depth`, expected `width` or `height`");
  // message() leaves out the line and column that to_string() adds.
  EXPECT_EQ(json::from_text<SurfaceSize>("[1]").error().message(),
            "invalid length 1, expected struct SurfaceSize with 2 elements");
  EXPECT_EQ(json::from_text<SurfaceSize>("[1,2,3]").error().message(), "invalid length 3, expected fewer elements in array");
}

}  // namespace
