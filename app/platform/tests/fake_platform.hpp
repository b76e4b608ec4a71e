// A scripted window system for the platform layer's unit tests: windows by label with their
// geometry, scale, input region and stacking flags, a proxy that records its calls, a pointer,
// a monitor reading, a window thread whose queue the test pumps, and a hook source the test
// feeds. Every call is recorded in order; any call can be made to fail.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/backend.hpp"

namespace plivor::app::platform::fakes {

struct FakeWindow {
  double scale = 1.0;
  Point origin;  // client area on screen
  std::int32_t client_height = 56;
  Bounds frame;
  InputShape shape = whole_window_input;
  bool above = false;
  bool below = false;
  MonitorArea monitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}};
};

class FakeHookSource;

class FakeBackend : public Backend {
 public:
  FakeBackend();

  // ---- script ----
  NativeWindow add_window(const std::string& label, FakeWindow window = {});
  FakeWindow& window(NativeWindow id);
  // The next call to `op` fails with `text` (or every call while `always`).
  void fail_next(const std::string& op, const std::string& text, bool always = false);
  void clear_failures();
  std::vector<std::string> calls();  // "op arguments", in order
  void clear_calls();
  // Runs what was posted to the window thread (also timers), until nothing is left.
  std::size_t pump();
  std::size_t queued();
  void drop_queue();  // the loop ends without running what waits
  void refuse_posts(bool refuse) { refuse_posts_ = refuse; }
  // Moves the pointer without an input event, while other threads may read it.
  void warp(Point to);

  Point pointer;
  std::optional<NativeWindow> under_pointer;
  Bounds available{0, 0, 1920, 1080};  // what query_position answers
  std::vector<StackedClient> stack;
  MonitorReading monitors;
  BackendEvents* events = nullptr;
  std::string hook_open_failure;  // makes the hook thread's start fail
  FakeHookSource* hook = nullptr;  // the source of the running hook thread, if any
  std::mutex hook_mutex;
  std::condition_variable hook_changed;

  // ---- Backend ----
  bool on_window_thread() const override;
  bool post(std::function<void()> fn) override;
  bool post_after(std::chrono::milliseconds delay, std::function<void()> fn) override;
  std::expected<NativeWindow, Error> resolve(std::string_view label) override;
  void set_events(BackendEvents* e) override { events = e; }
  Result watch_bar(NativeWindow bar) override;
  void unwatch_bar(NativeWindow bar) override;
  Result write_input_shape(NativeWindow window, const InputShape& shape) override;
  Result set_always_on_top(NativeWindow window, bool on) override;
  Result set_always_on_bottom(NativeWindow window, bool on) override;
  bool always_on_top(NativeWindow window) override;
  std::expected<std::int32_t, Error> client_height(NativeWindow window) override;
  std::expected<Bounds, Error> frame(NativeWindow window) override;
  Result move(NativeWindow window, Point position) override;
  std::expected<MonitorArea, Error> monitor_of(NativeWindow window) override;
  std::expected<std::vector<StackedClient>, Error> stacking() override;
  Result restack_below(NativeWindow window, NativeWindow sibling) override;
  std::expected<std::optional<NativeWindow>, Error> toplevel_under_pointer() override;
  std::expected<double, Error> scale(NativeWindow window) override;
  std::expected<Point, Error> screen_to_client(NativeWindow window, Point screen) override;
  std::expected<InputShape, Error> read_input_shape(NativeWindow window) override;
  std::expected<Point, Error> cursor() override;
  std::expected<NativeWindow, Error> create_proxy() override;
  Result destroy_proxy(NativeWindow proxy) override;
  Result register_proxy(NativeWindow proxy) override;
  Result remove_proxy(NativeWindow proxy) override;
  std::expected<Bounds, Error> query_position(NativeWindow proxy, config::BarPosition edge, const Bounds& monitor) override;
  std::expected<Bounds, Error> set_position(NativeWindow proxy, config::BarPosition edge, const Bounds& requested) override;
  Result move_proxy(NativeWindow proxy, const Bounds& area) override;
  std::expected<MonitorReading, Error> read_monitors(NativeWindow own_proxy) override;
  std::unique_ptr<HookSource> make_hook_source() override;

  std::function<void(const std::string&)> on_call;  // sees each recorded call first
  std::set<NativeWindow> proxies;  // alive
  std::set<NativeWindow> watched;

 private:
  std::optional<Error> failure(const std::string& op);
  void record(std::string call);

  std::thread::id main_;
  std::mutex mutex_;
  std::map<std::string, NativeWindow> labels_;
  std::map<NativeWindow, FakeWindow> windows_;
  std::map<std::string, std::pair<std::string, bool>> failures_;
  std::vector<std::string> calls_;
  std::deque<std::function<void()>> queue_;
  bool refuse_posts_ = false;
  NativeWindow next_ = 100;
};

// The hook thread's source: events the test pushes, a stop the release requests.
class FakeHookSource : public HookSource {
 public:
  explicit FakeHookSource(FakeBackend& backend) : backend_(backend) {}
  ~FakeHookSource() override;
  std::expected<void, std::string> open() override;
  Result install() override;
  std::expected<bool, Error> remove() override;
  bool installed() const override { return installed_; }
  Wake wait(std::chrono::milliseconds timeout, Event& event, std::optional<Error>& failure) override;
  std::expected<Point, Error> cursor() override { return backend_.cursor(); }
  std::expected<std::uint32_t, Error> last_input_tick() override { return 0; }
  void request_stop() override;
  void nudge() override;
  Result watch_window(NativeWindow window) override;

  void push(Point pointer);           // any thread
  void push_crossing(Point pointer);  // any thread: the pointer entered the watched window or moved over it
  std::size_t nudges();               // how many nudges arrived so far
  std::optional<NativeWindow> watched();

 private:
  FakeBackend& backend_;
  std::deque<Event> events_;
  std::deque<Event> crossings_;
  std::optional<NativeWindow> watched_;
  bool stop_ = false;
  bool nudged_ = false;
  std::size_t nudges_ = 0;
  bool installed_ = false;
  std::uint32_t time_ = 0;
};

}  // namespace plivor::app::platform::fakes
