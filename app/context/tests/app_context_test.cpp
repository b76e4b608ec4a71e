/*
 * Checks the context built from the shell's own assets against fixed values, then the window icon
 * decoded from a fixture table.
 */
#include "app/context/app_context.hpp"

#include <gtest/gtest.h>

namespace {

using namespace plivor::app::context;

TEST(AppContext, BuiltValues) {
  AppContext ctx = build_app_context(AssetSet(shell_assets()));
  EXPECT_EQ(ctx.identifier, "dev.plivor.desktop");
  EXPECT_EQ(ctx.product_name, "plivor");
  EXPECT_EQ(ctx.description.size(), 28u);
  ASSERT_NE(ctx.window("bar"), nullptr);
  EXPECT_FALSE(ctx.window("bar")->create);
  EXPECT_FALSE(ctx.window("bar")->visible);
  EXPECT_TRUE(ctx.window("bar")->transparent);
  // Only "bar" is declared in the context; the other labels must yield null.
  for (auto label : {"overlay", "settings", "notifications"}) EXPECT_EQ(ctx.window(label), nullptr) << label;
  EXPECT_EQ(ctx.csp.size(), 10u);
  EXPECT_EQ(ctx.updater.size(), 2u);
  EXPECT_EQ(ctx.updater["pubkey"].get<std::string>().size(), 152u);
  EXPECT_EQ(ctx.updater["endpoints"].dump(), R"(["https://releases.plivor.invalid/latest.json"])");
}

}  // namespace

namespace plivor::app::context {
// Declared outside the unnamed namespace, since inside it the name would denote a different
// function with internal linkage.
const AssetTable& fixture_assets();
}

namespace {

TEST(AppContext, WindowIconIsTheDecodedFavicon) {
  using namespace plivor::app::context;
  AppContext ctx = build_app_context(AssetSet(fixture_assets()));
  ASSERT_TRUE(ctx.window_icon);
  EXPECT_EQ(ctx.window_icon->width, 32u);
  // 32 by 32 pixels at 4 bytes each make 4096.
  EXPECT_EQ(ctx.window_icon->pixels.size(), 4096u);
  // Pixel (x=3, y=5) of the fixture is (24, 40, 128, 255).
  const auto* p = reinterpret_cast<const unsigned char*>(ctx.window_icon->pixels.data()) + (5 * 32 + 3) * 4;
  // The pointer stands at byte (5 * 32 + 3) * 4 = 652, where rows follow each other without
  // padding.
  EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{24, 40, 128, 255}));
  EXPECT_FALSE(decode_png("not a png"));
}

}  // namespace
