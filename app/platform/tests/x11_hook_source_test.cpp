// The mouse-hook thread's connection against a real X server: the watchdog's two questions, asked
// together, still answer each for itself, a wait reads pointer events only when there are some,
// and an armed input alarm ends a wait at the next input, also when no pointer event comes; a
// pointer warped onto the watched window enters it. The hook thread on that connection sleeps
// while nobody uses the machine and wakes at input.
#include "app/platform/x11_backend.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/platform/input_shape.hpp"
#include "app/platform/mouse_hook.hpp"
#include "app/platform/tests/fake_platform.hpp"
#include "core/logging/capture.hpp"

// X headers last: their macros (Status, None, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace plivor::app::platform {
namespace {

using namespace std::chrono_literals;

class X11HookSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    XInitThreads();
    const char* name = std::getenv("DISPLAY");
    ASSERT_NE(name, nullptr) << "runs under xvfb-run";
    display_ = XOpenDisplay(name);
    ASSERT_NE(display_, nullptr);
    source_ = make_x11_hook_source(name);
    ASSERT_TRUE(source_->open());
  }
  void TearDown() override {
    source_.reset();
    if (display_) XCloseDisplay(display_);
  }

  // Input as a device would send it: the session's idle time starts again.
  void move_by_input(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, 0);
    XSync(display_, False);
  }

  Display* display_ = nullptr;
  std::unique_ptr<HookSource> source_;
};

TEST_F(X11HookSourceTest, AWatchdogSampleAnswersWithThePointerAndAMarkerThatMovesOnlyWithInput) {
  move_by_input(321, 123);
  const auto first = source_->sample_input();
  ASSERT_TRUE(first.last_input_tick) << first.last_input_tick.error().message();
  ASSERT_TRUE(first.pointer) << first.pointer.error().message();
  EXPECT_EQ(*first.pointer, (Point{321, 123}));

  std::this_thread::sleep_for(200ms);
  const auto quiet = source_->sample_input();
  ASSERT_TRUE(quiet.last_input_tick && quiet.pointer);
  EXPECT_EQ(*quiet.last_input_tick, *first.last_input_tick);
  EXPECT_EQ(*quiet.pointer, *first.pointer);

  move_by_input(400, 200);
  const auto moved = source_->sample_input();
  ASSERT_TRUE(moved.last_input_tick && moved.pointer);
  EXPECT_NE(*moved.last_input_tick, *first.last_input_tick);
  EXPECT_EQ(*moved.pointer, (Point{400, 200}));
  // The single questions read the same state.
  EXPECT_EQ(source_->cursor().value(), (Point{400, 200}));
  EXPECT_EQ(source_->last_input_tick().value(), *moved.last_input_tick);
}

TEST_F(X11HookSourceTest, AWaitAnswersEventNudgeAndTimeoutAsTheyHappen) {
  ASSERT_TRUE(source_->install());
  HookSource::Event event;
  std::optional<Error> failure;

  move_by_input(50, 60);
  EXPECT_EQ(source_->wait(2000ms, event, failure), HookSource::Wake::event);
  EXPECT_EQ(event.pointer, (Point{50, 60}));

  const auto quiet_from = std::chrono::steady_clock::now();
  EXPECT_EQ(source_->wait(150ms, event, failure), HookSource::Wake::timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - quiet_from, 140ms);

  // A watchdog sample between waits leaves a later event for the next wait.
  move_by_input(70, 80);
  ASSERT_TRUE(source_->sample_input().pointer);
  EXPECT_EQ(source_->wait(2000ms, event, failure), HookSource::Wake::event);
  EXPECT_EQ(event.pointer, (Point{70, 80}));

  source_->nudge();
  EXPECT_EQ(source_->wait(2000ms, event, failure), HookSource::Wake::nudge);
  source_->request_stop();
  EXPECT_EQ(source_->wait(2000ms, event, failure), HookSource::Wake::stop);
  EXPECT_FALSE(failure);
  EXPECT_EQ(source_->remove().value_or(false), true);
}

TEST_F(X11HookSourceTest, AnArmedAlarmEndsAWaitAtTheNextInputOnly) {
  HookSource::Event event;
  std::optional<Error> failure;
  // The alarm is set against the idle time of the last sample, some time after the last input.
  move_by_input(10, 10);
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(source_->sample_input().last_input_tick);
  ASSERT_TRUE(source_->arm_input_alarm());
  EXPECT_EQ(source_->wait(300ms, event, failure), HookSource::Wake::timeout);  // nobody moves

  // Without a hook installed there is no pointer event; the alarm still sees the input.
  move_by_input(20, 20);
  EXPECT_EQ(source_->wait(2000ms, event, failure), HookSource::Wake::input);
  EXPECT_FALSE(failure);

  // Disarmed, input ends no wait.
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(source_->sample_input().last_input_tick);
  ASSERT_TRUE(source_->arm_input_alarm());
  source_->disarm_input_alarm();
  move_by_input(30, 30);
  EXPECT_EQ(source_->wait(300ms, event, failure), HookSource::Wake::timeout);

  // With the hook installed, the pointer event is what the wait answers.
  ASSERT_TRUE(source_->install());
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(source_->sample_input().last_input_tick);
  ASSERT_TRUE(source_->arm_input_alarm());
  move_by_input(40, 40);
  EXPECT_EQ(source_->wait(2000ms, event, failure), HookSource::Wake::event);
  EXPECT_EQ(event.pointer, (Point{40, 40}));
  source_->disarm_input_alarm();
}

// A pointer warped onto the watched window sends no pointer event, but it enters the window,
// and one warped about it moves over it: the wait answers where it landed, with or without the
// raw events selected.
TEST_F(X11HookSourceTest, APointerThatLandsOnTheWatchedWindowWithoutMotionEntersIt) {
  const Window root = DefaultRootWindow(display_);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  const Window bar = XCreateWindow(display_, root, 100, 0, 300, 40, 0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWOverrideRedirect, &attributes);
  XSelectInput(display_, bar, ExposureMask);
  XMapRaised(display_, bar);
  XEvent exposed;
  XWindowEvent(display_, bar, ExposureMask, &exposed);  // mapped and viewable
  XWarpPointer(display_, None, root, 0, 0, 0, 0, 600, 600);
  XSync(display_, False);
  ASSERT_TRUE(source_->watch_window(bar));
  HookSource::Event event;
  std::optional<Error> failure;
  struct Case {
    bool installed;
    Point to;
    Point then;  // a jump within the window
  };
  for (const Case c : {Case{false, {150, 10}, {390, 30}}, Case{true, {380, 35}, {101, 1}}}) {
    if (c.installed) {
      ASSERT_TRUE(source_->install());
    }
    XWarpPointer(display_, None, root, 0, 0, 0, 0, c.to.x, c.to.y);
    XSync(display_, False);
    EXPECT_EQ(source_->wait(2000ms, event, failure), HookSource::Wake::watched) << c.installed;
    EXPECT_EQ(event.pointer, c.to);
    XWarpPointer(display_, None, root, 0, 0, 0, 0, c.then.x, c.then.y);
    XSync(display_, False);
    EXPECT_EQ(source_->wait(2000ms, event, failure), HookSource::Wake::watched) << c.installed;
    EXPECT_EQ(event.pointer, c.then);
    // Leaving it and moving about elsewhere is no news.
    XWarpPointer(display_, None, root, 0, 0, 0, 0, 600, 600);
    XWarpPointer(display_, None, root, 0, 0, 0, 0, 700, 500);
    XSync(display_, False);
    EXPECT_EQ(source_->wait(300ms, event, failure), HookSource::Wake::timeout) << c.installed;
  }
  EXPECT_FALSE(failure);
  // A window that is gone cannot be watched, and says so.
  const Window gone = XCreateSimpleWindow(display_, root, 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(display_, gone);
  XSync(display_, False);
  EXPECT_FALSE(source_->watch_window(gone));
  XDestroyWindow(display_, bar);
  XSync(display_, False);
}

TEST_F(X11HookSourceTest, TheServerConfirmsTheSelectionWhileItIsInstalled) {
  EXPECT_FALSE(source_->confirms_installed());
  ASSERT_TRUE(source_->install());
  EXPECT_TRUE(source_->confirms_installed());
  ASSERT_TRUE(source_->remove());
  EXPECT_FALSE(source_->confirms_installed());
}

// The scripted window system with the real hook connection.
class RealHookBackend : public fakes::FakeBackend {
 public:
  std::unique_ptr<HookSource> make_hook_source() override { return make_x11_hook_source(std::getenv("DISPLAY")); }
};

// How often the hook thread has been put on a CPU so far (its schedstat's run count).
std::uint64_t hook_thread_runs() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name != hook_thread_name) continue;
    std::ifstream stat(task.path() / "schedstat");
    std::uint64_t on_cpu = 0, waiting = 0, runs = 0;
    stat >> on_cpu >> waiting >> runs;
    return runs;
  }
  ADD_FAILURE() << "no hook thread";
  return 0;
}

TEST_F(X11HookSourceTest, TheHookThreadSleepsWhileNobodyUsesTheMachineAndWakesAtInput) {
  RealHookBackend backend;
  InputShaping shaping{backend};
  const NativeWindow bar = backend.add_window("bar", {.scale = 1.0, .origin = {100, 0}});
  move_by_input(115, 4);  // inside the bar's rectangle
  backend.pointer = {115, 4};  // where the scripted side starts from
  ASSERT_TRUE(shaping.install_input_shaping(bar));
  ASSERT_TRUE(shaping.apply_input_shape("bar", {{10, 0, 20, 8}}));
  ASSERT_EQ(backend.window(bar).shape, whole_window_input);
  // The first tick, 2 s in, finds no input and puts the watchdog to rest.
  std::this_thread::sleep_for(2500ms);
  const std::uint64_t resting = hook_thread_runs();
  std::this_thread::sleep_for(4500ms);  // two ticks' time
  EXPECT_EQ(hook_thread_runs(), resting) << "the hook thread woke while nobody used the machine";

  // Input brings a pointer event, which input shaping follows, and the watchdog ticks again.
  const auto activity = shaping.pointer_activity();
  ASSERT_TRUE(activity);
  move_by_input(140, 4);
  const InputShape rect_only = std::vector<Rect>{{10, 0, 20, 8}};
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (backend.window(bar).shape != rect_only && std::chrono::steady_clock::now() < deadline)
    if (!backend.pump()) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(backend.window(bar).shape, rect_only);
  EXPECT_GT(shaping.pointer_activity().value_or(0), *activity);
  const std::uint64_t woken = hook_thread_runs();
  std::this_thread::sleep_for(2500ms);
  EXPECT_GT(hook_thread_runs(), woken) << "no watchdog tick after the input";
  ASSERT_TRUE(shaping.release_input_shaping());
}

// A warped pointer moves and counts as input for the session, with no pointer event: the hook
// thread asks the server, finds its selection in place, and neither warns nor selects again.
TEST_F(X11HookSourceTest, AWarpedPointerIsNoSignOfALostHook) {
  logging::ScopedCapture capture;
  RealHookBackend backend;
  InputShaping shaping{backend};
  const NativeWindow bar = backend.add_window("bar", {.scale = 1.0, .origin = {100, 0}});
  move_by_input(115, 4);
  backend.pointer = {115, 4};
  ASSERT_TRUE(shaping.install_input_shaping(bar));
  for (int i = 0; i < 9; ++i) {  // four watchdog ticks and more
    XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, 300 + 40 * i, 300);
    XSync(display_, False);
    std::this_thread::sleep_for(1s);
  }
  ASSERT_TRUE(shaping.release_input_shaping());
  for (const auto& e : capture.events()) {
    if (e.target == hook_target) {
      EXPECT_LT(e.level, logging::Level::warn) << e.message;
    }
  }
}

}  // namespace
}  // namespace plivor::app::platform
