/*
 * Plays the windowing toolkit in memory for tests: windows live in a map keyed by label, and calls
 * become state changes and records that a test reads back. A typical operation looks for its name
 * in `failing`, takes `mutex`, changes the FakeWindow or a record list and appends "name:label" to
 * `operations`, so a scripted failure usually leaves no entry there. Work and answers handed in as
 * callbacks run with `mutex` released, because it is not recursive and they may call the fake
 * again.
 */
#include "app/surfaces/tests/fake_framework.hpp"

namespace plivor::app::surfaces::testing {

using platform::fail;

// Starts with one primary monitor at scale 1.0, whose 1920x1040 work area monitor() turns into a
// 1920x1080 screen.
FakeFramework::FakeFramework() { monitors.push_back(monitor("m1", {0, 0, 1920, 1040}, 1.0, true)); }

MonitorInfo monitor(std::string id, Rect work, double scale, bool primary) {
  MonitorInfo m;
  // Built before the next line moves `id` away: "m1" gives "Display m1".
  m.label = "Display " + id;
  m.id = std::move(id);
  m.x = work.x;
  m.y = work.y;
  m.width = work.w;
  // The screen is 40 taller than its work area. Both share the same y, so the strip outside the
  // work area lies at the bottom.
  m.height = work.h + 40;
  m.work_area = work;
  m.scale_factor = scale;
  m.primary = primary;
  return m;
}

bool FakeFramework::has_window(std::string_view label) {
  std::lock_guard lock(mutex);
  return windows.contains(label);
}

// A refusal wins over queueing and drops `fn` without running it. With neither flag set, `fn` runs
// here on the caller's thread, before this returns and with `mutex` free.
bool FakeFramework::post_to_main(std::function<void()> fn) {
  if (refuse_posts) return false;
  if (queue_posts) {
    std::lock_guard lock(mutex);
    queued.push_back(std::move(fn));
    return true;
  }
  fn();
  return true;
}

// Takes one job at a time until the queue is empty, so work that a job queues while it runs is run
// and counted too: one job that queues a second makes this return 2.
std::size_t FakeFramework::drain() {
  std::size_t n = 0;
  for (;;) {
    // Declared outside the locked block so that the job outlives the lock and can post or touch
    // windows without deadlocking.
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex);
      if (queued.empty()) return n;
      fn = std::move(queued.front());
      queued.pop_front();
    }
    fn();
    ++n;
  }
}

// "bar" is the one label with a configured window; other labels get nullopt.
std::optional<WindowSpec> FakeFramework::configured_window(std::string_view label) {
  if (label != "bar") return std::nullopt;
  WindowSpec spec;
  spec.label = "bar";
  spec.title = "plivor";
  spec.width = 800;
  spec.height = 600;
  return spec;
}

Result FakeFramework::build_window(const WindowSpec& spec) {
  if (failing.contains("build")) return fail("the toolkit refused the window");
  std::lock_guard lock(mutex);
  // Counts successful builds, since a scripted "build" failure has returned by now.
  ++builds;
  FakeWindow w;
  w.spec = spec;
  // Building a label that exists replaces its window with a fresh hidden one. The spec's size is
  // not copied to the window's own width and height, so inner_size gives 0x0 until resize is
  // called.
  windows[spec.label] = w;
  return {};
}

// Expands to several statements that declare `lock`, `it` and `w` in the calling method, so the
// lock is held until that method returns. It needs a parameter named `label`. The operation is
// logged after the window has been found: a scripted failure or an unknown label returns earlier
// and leaves no entry.
#define PLIVOR_FAKE_WINDOW(op)                                                        \
  if (failing.contains(op)) return fail(std::string(op) + " failed");                 \
  std::lock_guard lock(mutex);                                                        \
  auto it = windows.find(label);                                                      \
  if (it == windows.end()) return fail("no window `" + std::string(label) + "`");     \
  FakeWindow& w = it->second;                                                        \
  operations.push_back(std::string(op) + ":" + std::string(label))

Result FakeFramework::show(std::string_view label) {
  PLIVOR_FAKE_WINDOW("show");
  w.visible = true;
  // Showing also ends a concealment; hide leaves that flag as it was.
  w.concealed = false;
  return {};
}
// Needs no window and has no scripted failure: it logs the call and succeeds for whatever label it
// gets.
Result FakeFramework::load_page(std::string_view label) {
  std::lock_guard lock(mutex);
  operations.push_back("load:" + std::string(label));
  return {};
}
Result FakeFramework::hide(std::string_view label) {
  PLIVOR_FAKE_WINDOW("hide");
  w.visible = false;
  return {};
}
Result FakeFramework::set_title(std::string_view label, const std::string& title) {
  PLIVOR_FAKE_WINDOW("title");
  w.spec.title = title;
  return {};
}
Result FakeFramework::conceal(std::string_view label) {
  PLIVOR_FAKE_WINDOW("conceal");
  // `visible` stays set, so concealed and hidden remain distinct states in the record; visible()
  // combines the two.
  w.concealed = true;
  return {};
}
Result FakeFramework::move(std::string_view label, Point p) {
  PLIVOR_FAKE_WINDOW("move");
  w.position = p;
  return {};
}
Result FakeFramework::resize(std::string_view label, std::uint32_t width, std::uint32_t height) {
  PLIVOR_FAKE_WINDOW("resize");
  w.width = width;
  w.height = height;
  return {};
}

// Succeeds for a label that has no window, and is not logged in `operations`.
Result FakeFramework::destroy(std::string_view label) {
  if (failing.contains("destroy")) return fail("destroy failed");
  std::lock_guard lock(mutex);
  windows.erase(std::string(label));
  return {};
}

std::expected<bool, Error> FakeFramework::visible(std::string_view label) {
  std::lock_guard lock(mutex);
  auto it = windows.find(label);
  // A missing window answers false rather than an error. One that was shown and then concealed is
  // false as well.
  return it != windows.end() && it->second.visible && !it->second.concealed;
}

std::expected<Point, Error> FakeFramework::outer_position(std::string_view label) {
  std::lock_guard lock(mutex);
  if (failing.contains("position")) return fail("position failed");
  auto it = windows.find(label);
  if (it == windows.end()) return fail("no window");
  return it->second.position;
}

Result FakeFramework::set_pointer_passthrough(std::string_view label, bool passthrough) {
  PLIVOR_FAKE_WINDOW("passthrough");
  w.passthrough = passthrough;
  return {};
}

Result FakeFramework::focus(std::string_view label) {
  // Used here for its window check and its log entry. Focus itself is a single label, so focusing
  // one window takes it from another.
  PLIVOR_FAKE_WINDOW("focus");
  (void)w;
  focused = std::string(label);
  return {};
}
#undef PLIVOR_FAKE_WINDOW

std::expected<std::optional<std::array<double, 2>>, Error> FakeFramework::sample_bar_pointer(std::string_view) {
  std::lock_guard lock(mutex);
  // Counted before the failure check, so failing samples count too; the watchdog tests rely on
  // this to see retries.
  ++samples;
  if (failing.contains("sample")) return fail("the pointer query failed");
  return pointer;
}

std::expected<bool, Error> FakeFramework::has_focus(std::string_view label) {
  if (failing.contains("has_focus")) return fail("the focus query failed");
  std::lock_guard lock(mutex);
  return focused == label;
}

Result FakeFramework::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  // Checked before anything is recorded: the failing call leaves neither an event nor a log entry,
  // and the next emit of the same event goes through.
  if (failing.contains("emit:" + std::string(event))) {
    failing.erase("emit:" + std::string(event));  // fails once
    return fail("the page is gone");
  }
  std::lock_guard lock(mutex);
  emitted.push_back({std::string(event), payload, {}});
  operations.push_back("emit:" + std::string(event));
  return {};
}

Result FakeFramework::emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) {
  // The key names the event and not the label, and emit uses the same one, so whichever of the two
  // comes first uses up the failure. The target window need not exist.
  if (failing.contains("emit:" + std::string(event))) {
    failing.erase("emit:" + std::string(event));
    return fail("the page is gone");
  }
  std::lock_guard lock(mutex);
  emitted.push_back({std::string(event), payload, std::string(label)});
  operations.push_back("emit:" + std::string(event));
  return {};
}

Result FakeFramework::move_bar(std::string_view label, std::int32_t x, std::int32_t y, bool downward,
                               std::uint32_t offset) {
  if (failing.contains("move")) return fail("move failed");
  std::lock_guard lock(mutex);
  auto it = windows.find(label);
  if (it == windows.end()) return fail("no window `" + std::string(label) + "`");
  // Worked out in 64 bits because `offset` is unsigned 32-bit: y 0 moved up by 40 is -40 here,
  // where 32-bit arithmetic would wrap to 4294967256.
  const std::int64_t moved = downward ? std::int64_t{y} + offset : std::int64_t{y} - offset;
  it->second.position = {x, platform::saturate_i32(moved)};
  operations.push_back("move:" + std::string(label));
  return {};
}

Result FakeFramework::schedule_appbar_update(std::string_view label, std::optional<platform::AppBarDock> dock,
                                             std::optional<Point> position) {
  if (failing.contains("appbar")) return fail("failed to schedule the screen reservation update on the main thread");
  std::lock_guard lock(mutex);
  // Recorded without looking the label up, so an update for a window that was not built is kept as
  // well.
  appbar_updates.push_back({std::string(label), dock, position});
  operations.push_back("appbar:" + std::string(label));
  return {};
}

std::vector<std::string> FakeFramework::log() const {
  std::lock_guard lock(mutex);
  return operations;
}

Result FakeFramework::schedule_window_level_update(std::string_view label, platform::WindowLevel level) {
  if (failing.contains("level"))
    return fail("failed to schedule the window-level update", Error("the window event loop has stopped"));
  std::lock_guard lock(mutex);
  level_updates.emplace_back(std::string(label), level);
  operations.push_back("level:" + std::string(label) + ":" + std::string(platform::level_name(level)));
  return {};
}

Result FakeFramework::attach_bar(std::string_view) {
  if (failing.contains("attach")) return fail("the window-manager integration is already attached to another window");
  ++attachments;
  return {};
}

Result FakeFramework::apply_input_shape(std::string_view label, std::vector<Rect> rects) {
  if (failing.contains("shape")) return fail("input shaping is not installed for this window");
  std::lock_guard lock(mutex);
  // Kept in `shapes` alone; `operations` gets no entry for it.
  shapes.emplace_back(std::string(label), std::move(rects));
  return {};
}

std::vector<std::string> FakeFramework::events() const {
  std::lock_guard lock(mutex);
  std::vector<std::string> out;
  for (const auto& e : emitted) out.push_back(e.event);
  return out;
}

void FakeFramework::snapshot(std::string_view label, std::function<void(std::expected<std::string, std::string>)> done) {
  std::unique_lock lock(mutex);
  operations.push_back("snapshot:" + std::string(label));
  // Holding comes before the failure check, so a held snapshot waits even when "snapshot" is in
  // `failing`.
  if (snapshot_held) {
    held_snapshots.push_back(std::move(done));
    return;
  }
  const bool fails = failing.contains("snapshot");
  std::string png = snapshot_png;
  // The outcome and the image were copied under the lock; it is released here so that `done` may
  // call the fake again.
  lock.unlock();
  if (fails) done(std::unexpected(std::string("web view capture failed: scripted")));
  else done(std::move(png));
}

std::expected<platform::SurfaceSize, Error> FakeFramework::inner_size(std::string_view label) {
  std::lock_guard lock(mutex);
  if (failing.contains("inner_size")) return fail("inner_size failed");
  auto it = windows.find(label);
  if (it == windows.end()) return fail("no window");
  return platform::SurfaceSize{it->second.width, it->second.height};
}

// Checks that the window exists and changes nothing; success is not logged.
Result FakeFramework::unminimize(std::string_view label) {
  std::lock_guard lock(mutex);
  if (failing.contains("unminimize")) return fail("unminimize failed");
  if (!windows.contains(label)) return fail("no window `" + std::string(label) + "`");
  return {};
}

std::expected<double, Error> FakeFramework::scale_factor(std::string_view label) {
  std::lock_guard lock(mutex);
  if (failing.contains("scale")) return std::unexpected(Error("no scale for `" + std::string(label) + "`"));
  // One value serves every label, whether or not the window exists, and it is separate from the
  // monitors' scale factors.
  return scale;
}

void FakeFramework::install_provider_identity(std::string_view label, const std::string& provider_origin,
                                              std::function<void(Result)> done) {
  bool fails = false;
  {
    std::lock_guard lock(mutex);
    operations.push_back("identity:" + std::string(label) + ":" + provider_origin);
    fails = failing.contains("identity");
    // "identity-later" wins over "identity": with both set, the answer is stored and not given
    // here.
    if (failing.contains("identity-later")) {
      identity_answers.push_back(std::move(done));
      return;
    }
  }
  if (fails) done(std::unexpected(Error("timed out waiting for the web view's provider identity setup on the window thread")));
  else done({});
}

}  // namespace plivor::app::surfaces::testing
