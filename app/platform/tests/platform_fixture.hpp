// One platform over the fake backend with a bar window "bar" of 1920 x 56 at the top of a
// 1920 x 1080 monitor, attached.
#pragma once

#include <gtest/gtest.h>

#include "app/platform/platform.hpp"
#include "app/platform/tests/fake_platform.hpp"

namespace plivor::app::platform::fakes {

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bar = backend.add_window("bar", {.scale = 1.0, .origin = {0, 0}, .client_height = 56, .frame = {0, 0, 1920, 56}});
    app.fullscreen_yield_active = flag;
    app.current_config = [this] { return config; };
  }
  void TearDown() override { (void)platform.native.release_native_platform_state(); }
  void attach() {
    ASSERT_TRUE(platform.native.attach_native_bar_window("bar", app));
    proxy = *platform.native.proxy_window();
    backend.clear_calls();
  }
  void dock(config::BarPosition edge, Rect rect, std::optional<Point> at = std::nullopt) {
    ASSERT_TRUE(platform.native.schedule_appbar_update("bar", AppBarDock{edge, rect}, at));
  }

  FakeBackend backend;
  Platform platform{backend};
  config::PlivorConfig config;
  std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
  AppHandle app;
  NativeWindow bar = 0;
  NativeWindow proxy = 0;
};

}  // namespace plivor::app::platform::fakes
