/*
 * Plays the window system in memory. Most calls first ask failure whether the test scripted an
 * error for their name, and only then record themselves and read or change the stored windows.
 * Posted work waits in a queue until pump runs it on the caller's thread. failure and record lock
 * mutex_ themselves and the mutex is not recursive, so methods call them before taking their own
 * lock. Hook sources use a second mutex and a condition variable owned by the backend, so a test
 * can wait for a source to open before it feeds it.
 */
#include "app/platform/tests/fake_platform.hpp"

namespace plivor::app::platform::fakes {

namespace {
std::string edge_name(config::BarPosition e) { return e == config::BarPosition::top ? "top" : "bottom"; }
std::string text(const Bounds& b) {
  return std::to_string(b.left) + "," + std::to_string(b.top) + "," + std::to_string(b.right) + "," +
         std::to_string(b.bottom);
}
}  // namespace

// The constructing thread becomes the window thread that on_window_thread compares against.
FakeBackend::FakeBackend() : main_(std::this_thread::get_id()) {}

// Ids start at 100 and come from the counter that create_proxy also uses, so windows and proxies
// never share one. Reusing a label points it at the new window, while the older one stays
// reachable by id.
NativeWindow FakeBackend::add_window(const std::string& label, FakeWindow window) {
  std::lock_guard lock(mutex_);
  const NativeWindow id = next_++;
  labels_[label] = id;
  windows_[id] = window;
  return id;
}

// The lock covers only the lookup. The reference survives later add_window calls because std::map
// does not move its elements; an unknown id throws.
FakeWindow& FakeBackend::window(NativeWindow id) {
  std::lock_guard lock(mutex_);
  return windows_.at(id);
}

void FakeBackend::fail_next(const std::string& op, const std::string& message, bool always) {
  std::lock_guard lock(mutex_);
  failures_[op] = {message, always};
}

void FakeBackend::clear_failures() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

// Looking up a one-shot failure also consumes it, so a method must ask exactly once per call. An
// `always` entry stays until clear_failures or until a new script for the same op replaces it.
std::optional<Error> FakeBackend::failure(const std::string& op) {
  std::lock_guard lock(mutex_);
  auto it = failures_.find(op);
  if (it == failures_.end()) return std::nullopt;
  // Copied out before the erase below destroys the stored text.
  Error e(it->second.first);
  if (!it->second.second) failures_.erase(it);
  return e;
}

void FakeBackend::record(std::string call) {
  // Runs before the lock is taken, so the callback may itself call backend methods that lock
  // mutex_.
  if (on_call) on_call(call);
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

std::vector<std::string> FakeBackend::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeBackend::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

// Counts what it ran, including work posted by the tasks themselves: one task that posts a second
// makes this return 2.
std::size_t FakeBackend::pump() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return ran;
      // Taken off the queue under the lock but run after it is released, because a task may post
      // again or touch windows.
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
    ++ran;
  }
}

std::size_t FakeBackend::queued() {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void FakeBackend::drop_queue() {
  // Declared before the lock, so it is destroyed after the unlock and destructors of captured
  // objects do not run while mutex_ is held.
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(queue_);
}

bool FakeBackend::on_window_thread() const { return std::this_thread::get_id() == main_; }

bool FakeBackend::post(std::function<void()> fn) {
  if (refuse_posts_) return false;
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(fn));
  return true;
}

// No time passes here: the delay shows up only in the record, and the task runs in posting order
// at the next pump. The call is recorded even when post refuses it.
bool FakeBackend::post_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  record("post_after " + std::to_string(delay.count()));
  return post(std::move(fn));
}

std::expected<NativeWindow, Error> FakeBackend::resolve(std::string_view label) {
  if (auto e = failure("resolve")) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  auto it = labels_.find(std::string(label));
  if (it == labels_.end()) return fail("no window `" + std::string(label) + "`");
  return it->second;
}

// A scripted failure returns before record, so a failed call leaves no entry in calls() and no
// change in `watched`.
Result FakeBackend::watch_bar(NativeWindow bar) {
  if (auto e = failure("watch_bar")) return std::unexpected(*e);
  record("watch_bar " + std::to_string(bar));
  watched.insert(bar);
  return {};
}

void FakeBackend::unwatch_bar(NativeWindow bar) {
  record("unwatch_bar " + std::to_string(bar));
  watched.erase(bar);
}

Result FakeBackend::write_input_shape(NativeWindow w, const InputShape& shape) {
  if (auto e = failure("write_input_shape")) return std::unexpected(*e);
  // An absent shape means the whole window, an empty list means no input. The rectangles
  // themselves are not in the record; read them from the window.
  record(std::string("write_input_shape ") + (!shape ? "whole" : shape->empty() ? "none" : "rects"));
  std::lock_guard lock(mutex_);
  windows_.at(w).shape = shape;
  return {};
}

Result FakeBackend::set_always_on_top(NativeWindow w, bool on) {
  // The op name depends on the direction, so a test can make clearing the flag fail while setting
  // it still works.
  if (auto e = failure(on ? "set_above" : "clear_above")) return std::unexpected(*e);
  record(on ? "set_above" : "clear_above");
  std::lock_guard lock(mutex_);
  windows_.at(w).above = on;
  return {};
}

Result FakeBackend::set_always_on_bottom(NativeWindow w, bool on) {
  if (auto e = failure(on ? "set_below" : "clear_below")) return std::unexpected(*e);
  record(on ? "set_below" : "clear_below");
  std::lock_guard lock(mutex_);
  windows_.at(w).below = on;
  return {};
}

bool FakeBackend::always_on_top(NativeWindow w) {
  std::lock_guard lock(mutex_);
  return windows_.at(w).above;
}

std::expected<std::int32_t, Error> FakeBackend::client_height(NativeWindow w) {
  if (auto e = failure("client_height")) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  return windows_.at(w).client_height;
}

std::expected<Bounds, Error> FakeBackend::frame(NativeWindow w) {
  if (auto e = failure("frame")) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  return windows_.at(w).frame;
}

// Keeps the size and leaves `origin` alone: a 100 by 40 frame moved to 0,5 becomes 0,5,100,45.
Result FakeBackend::move(NativeWindow w, Point p) {
  if (auto e = failure("move")) return std::unexpected(*e);
  record("move " + std::to_string(p.x) + "," + std::to_string(p.y));
  std::lock_guard lock(mutex_);
  auto& f = windows_.at(w).frame;
  f = {p.x, p.y, p.x + static_cast<std::int32_t>(f.width()), p.y + static_cast<std::int32_t>(f.height())};
  return {};
}

std::expected<MonitorArea, Error> FakeBackend::monitor_of(NativeWindow w) {
  if (auto e = failure("monitor_of")) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  return windows_.at(w).monitor;
}

std::expected<std::vector<StackedClient>, Error> FakeBackend::stacking() {
  if (auto e = failure("stacking")) return std::unexpected(*e);
  return stack;
}

// Only recorded; `stack` keeps the order the test gave it.
Result FakeBackend::restack_below(NativeWindow w, NativeWindow sibling) {
  record("restack_below " + std::to_string(w) + " " + std::to_string(sibling));
  return {};
}

std::expected<std::optional<NativeWindow>, Error> FakeBackend::toplevel_under_pointer() { return under_pointer; }

std::expected<double, Error> FakeBackend::scale(NativeWindow w) {
  if (auto e = failure("scale")) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  return windows_.at(w).scale;
}

// Only subtracts the client origin, without scaling: with origin 100,0 the screen point 115,4
// becomes 15,4.
std::expected<Point, Error> FakeBackend::screen_to_client(NativeWindow w, Point screen) {
  if (auto e = failure("screen_to_client")) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  const Point o = windows_.at(w).origin;
  return Point{screen.x - o.x, screen.y - o.y};
}

std::expected<InputShape, Error> FakeBackend::read_input_shape(NativeWindow w) {
  if (auto e = failure("read_input_shape")) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  return windows_.at(w).shape;
}

void FakeBackend::warp(Point to) {
  std::lock_guard lock(mutex_);
  pointer = to;
}

std::expected<Point, Error> FakeBackend::cursor() {
  if (auto e = failure("cursor")) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  return pointer;
}

std::expected<NativeWindow, Error> FakeBackend::create_proxy() {
  if (auto e = failure("create_proxy")) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  const NativeWindow id = next_++;
  proxies.insert(id);
  // Appended directly because mutex_ is already held and record would lock it again; on_call is
  // therefore not invoked.
  calls_.push_back("create_proxy");
  return id;
}

Result FakeBackend::destroy_proxy(NativeWindow proxy) {
  if (auto e = failure("destroy_proxy")) return std::unexpected(*e);
  record("destroy_proxy");
  proxies.erase(proxy);
  return {};
}

Result FakeBackend::register_proxy(NativeWindow) {
  if (auto e = failure("register")) return std::unexpected(*e);
  record("register");
  return {};
}

Result FakeBackend::remove_proxy(NativeWindow) {
  if (auto e = failure("remove")) return std::unexpected(*e);
  record("remove");
  return {};
}

// Scripted as "query", not by the method name. The edge goes only into the record; the answer
// depends on `available` and the monitor.
std::expected<Bounds, Error> FakeBackend::query_position(NativeWindow, config::BarPosition edge, const Bounds& monitor) {
  if (auto e = failure("query")) return std::unexpected(*e);
  record("query " + edge_name(edge) + " " + text(monitor));
  return intersect(available, monitor);
}

// Grants the requested area unchanged.
std::expected<Bounds, Error> FakeBackend::set_position(NativeWindow, config::BarPosition edge, const Bounds& requested) {
  if (auto e = failure("set")) return std::unexpected(*e);
  record("set " + edge_name(edge) + " " + text(requested));
  return requested;
}

Result FakeBackend::move_proxy(NativeWindow, const Bounds& area) {
  record("move_proxy " + text(area));
  return {};
}

std::expected<MonitorReading, Error> FakeBackend::read_monitors(NativeWindow) {
  if (auto e = failure("read_monitors")) return std::unexpected(*e);
  return monitors;
}

std::unique_ptr<HookSource> FakeBackend::make_hook_source() { return std::make_unique<FakeHookSource>(*this); }

// ---- hook source ----

FakeHookSource::~FakeHookSource() {
  std::lock_guard lock(backend_.hook_mutex);
  // A source opened later may have taken the slot, so only the current holder clears it.
  if (backend_.hook == this) backend_.hook = nullptr;
}

std::expected<void, std::string> FakeHookSource::open() {
  std::lock_guard lock(backend_.hook_mutex);
  if (!backend_.hook_open_failure.empty()) return std::unexpected(backend_.hook_open_failure);
  backend_.hook = this;
  // Wakes a test that waits for `hook` to become non-null.
  backend_.hook_changed.notify_all();
  return {};
}

Result FakeHookSource::install() {
  installed_ = true;
  return {};
}

// Answers whether it was installed, so a second remove yields false.
std::expected<bool, Error> FakeHookSource::remove() { return std::exchange(installed_, false); }

// Hands out one thing per call, in fixed priority: stop, events, crossings, nudge. Two queued
// events and a nudge come back as event, event, nudge. Stop is never reset, so later waits return
// it at once.
HookSource::Wake FakeHookSource::wait(std::chrono::milliseconds timeout, Event& event, std::optional<Error>&) {
  std::unique_lock lock(backend_.hook_mutex);
  // The predicate is tested before sleeping, so anything pushed before the wait began is not
  // missed.
  backend_.hook_changed.wait_for(lock, timeout,
                                 [&] { return stop_ || nudged_ || !events_.empty() || !crossings_.empty(); });
  if (stop_) return Wake::stop;
  if (!events_.empty()) {
    event = events_.front();
    events_.pop_front();
    return Wake::event;
  }
  if (!crossings_.empty()) {
    event = crossings_.front();
    crossings_.pop_front();
    return Wake::watched;
  }
  if (std::exchange(nudged_, false)) return Wake::nudge;
  return Wake::timeout;
}

Result FakeHookSource::watch_window(NativeWindow window) {
  std::lock_guard lock(backend_.hook_mutex);
  watched_ = window;
  return {};
}

void FakeHookSource::push_crossing(Point pointer) {
  std::lock_guard lock(backend_.hook_mutex);
  // Events and crossings draw their times from the same counter.
  crossings_.push_back({++time_, pointer});
  backend_.hook_changed.notify_all();
}

std::optional<NativeWindow> FakeHookSource::watched() {
  std::lock_guard lock(backend_.hook_mutex);
  return watched_;
}

void FakeHookSource::request_stop() {
  std::lock_guard lock(backend_.hook_mutex);
  stop_ = true;
  backend_.hook_changed.notify_all();
}

void FakeHookSource::nudge() {
  std::lock_guard lock(backend_.hook_mutex);
  nudged_ = true;
  // Counts each call, whereas `nudged_` merges several nudges into one wake.
  ++nudges_;
  backend_.hook_changed.notify_all();
}

std::size_t FakeHookSource::nudges() {
  std::lock_guard lock(backend_.hook_mutex);
  return nudges_;
}

void FakeHookSource::push(Point pointer) {
  std::lock_guard lock(backend_.hook_mutex);
  events_.push_back({++time_, pointer});
  backend_.hook_changed.notify_all();
}

}  // namespace plivor::app::platform::fakes
