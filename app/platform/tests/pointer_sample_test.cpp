#include "app/platform/pointer_sample.hpp"

#include <gtest/gtest.h>

#include <future>

#include <boost/asio/co_spawn.hpp>

#include "app/platform/tests/fake_platform.hpp"
#include "core/runtime/runtime.hpp"

namespace {

using namespace plivor::app::platform;

TEST(PointerSample, InsideInCssPixelsOrOutside) {
  fakes::FakeBackend backend;
  const NativeWindow bar = backend.add_window("bar", {.scale = 1.5, .origin = {100, 1000}});
  const NativeWindow overlay = backend.add_window("overlay");
  backend.under_pointer = bar;
  struct Case {
    Point pointer;
    CssPoint css;
  };
  const Case cases[] = {{{400, 1015}, {200.0, 10.0}}, {{401, 1015}, {301.0 / 1.5, 10.0}}, {{100, 1000}, {0.0, 0.0}}};
  for (const Case& c : cases) {
    backend.pointer = c.pointer;
    auto answer = sample_pointer_on_main_thread(backend, "bar");
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ(**answer, c.css);
  }
  backend.under_pointer = overlay;  // a flyout lies over the bar
  EXPECT_EQ(*sample_pointer_on_main_thread(backend, "bar"), std::nullopt);
  backend.under_pointer.reset();
  EXPECT_EQ(*sample_pointer_on_main_thread(backend, "bar"), std::nullopt);
  backend.fail_next("cursor", "gone");
  EXPECT_EQ(sample_pointer_on_main_thread(backend, "bar").error().full_text(), "failed to sample the pointer: gone");
}

TEST(PointerSample, ADroppedClosureIsAnErrorOfItsOwn) {
  fakes::FakeBackend backend;
  backend.add_window("bar");
  plivor::runtime::Runtime runtime({1, 1});
  std::promise<PointerAnswer> done;
  auto future = done.get_future();
  boost::asio::co_spawn(runtime.executor(), sample_native_bar_pointer(backend, "bar"),
                        [&](std::exception_ptr, PointerAnswer a) { done.set_value(std::move(a)); });
  while (backend.queued() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  backend.drop_queue();
  EXPECT_EQ(future.get().error().message(), "native bar pointer callback was dropped");
}

}  // namespace
