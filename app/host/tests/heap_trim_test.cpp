// The heap trim waits for the pages to settle: one trim after a burst of page
// events, none while they go on, and another after a later event.
#include <gtest/gtest.h>
#include <glib.h>

#include <dlfcn.h>

#include "app/host/heap_trim.hpp"

namespace plivor::app::host {
namespace {

int trims = 0;
void count_trim() { ++trims; }

// Runs the default main context for `ms`.
void spin(unsigned ms) {
  const gint64 until = g_get_monotonic_time() + gint64{ms} * 1000;
  while (g_get_monotonic_time() < until) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
}

TEST(HeapTrimTest, OneTrimAfterTheLastPageEventOfABurst) {
  trims = 0;
  HeapTrim trim(150, &count_trim);
  for (int i = 0; i < 4; ++i) {
    trim.page_changed();
    spin(60);
  }
  EXPECT_EQ(trims, 0) << "events 60 ms apart keep the trim waiting";
  spin(400);
  EXPECT_EQ(trims, 1);
  spin(300);
  EXPECT_EQ(trims, 1) << "a settled process is not trimmed again";
  trim.page_changed();
  spin(400);
  EXPECT_EQ(trims, 2);
}

TEST(HeapTrimTest, AWaitingTrimEndsWithItsOwner) {
  trims = 0;
  {
    HeapTrim trim(50, &count_trim);
    trim.page_changed();
  }
  spin(200);
  EXPECT_EQ(trims, 0);
}

// The collection before the trim is looked up by name; a renamed one would leave the start's
// garbage to the engine's timer again.
TEST(HeapTrimTest, TheEngineStillExportsItsFullCollection) {
  void* engine = ::dlopen("libjavascriptcoregtk-4.1.so.0", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(engine, nullptr) << ::dlerror();
  EXPECT_NE(::dlsym(engine, engine_full_collection), nullptr);
  ::dlclose(engine);
}

}  // namespace
}  // namespace plivor::app::host
