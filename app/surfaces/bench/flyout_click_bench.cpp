// From a click on a plugin tile to its flyout on the screen, beside the same run's anchor.
// The real program (argument 1) runs in a fresh HOME with one Python plugin whose flyout is a
// green block; each round clicks the tile through XTest and waits until the flyout's pixel is
// green on the screen, then closes it with Escape. The anchor is a bare pair of WebKitGTK
// windows in this process: a click in the first page invokes the host, which shows the second
// window, whose page then reports that it painted. The flyout road has three round trips
// (open, measure, placement), so the goal is at most three anchors.
// Run it inside an X server: xvfb-run -a build/<preset>/app/surfaces/surfaces_flyout_click_bench
//   build/<preset>/app/plivor
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gdk/gdkx.h>
#include <X11/Xlib.h>  // after the toolkit: its macros would break the headers above
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "tools/source_dir/source_dir.hpp"

// Read at each spawn, so a child inherits the HOME and NO_AT_BRIDGE that main sets before it
// starts anything.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// The number of timed openings. Both measuring loops run from 0 to this value inclusive and drop
// the first pass as a warm-up, so 11 clicks give 10 samples.
constexpr int rounds = 10;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }
// Takes a copy, so sorting leaves the caller's samples in order. With 10 samples it returns index
// 5, the sixth smallest, not the mean of the middle two; an empty list gives 0.0, which the ratio
// in main guards against.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// ---- the anchor: two bare WebKitGTK windows ----

struct Anchor {
  GtkWidget* first = nullptr;
  GtkWidget* second = nullptr;
  WebKitWebView* second_view = nullptr;
  // Set just before the injected click and read when the second page reports its paint, both on
  // the GTK thread.
  Clock::time_point clicked;
  std::vector<double> ms;
  bool loaded = false;
  // Finished loads over both pages together; the clicks start only once it reaches 2.
  int loads = 0;
};

// Both pages post to this one handler: "open" comes from the click in the first page, "painted"
// from the script that is then run in the second. The time is taken here, so the polling in
// pump_until does not round it up.
void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* a = static_cast<Anchor*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(value);
  const std::string message = text ? text : "";
  g_free(text);
  if (message == "open") {
    gtk_widget_show_all(a->second);
    // A frame callback runs before its frame is drawn, so one alone would report too early. The
    // second, nested callback runs at the start of the next frame, after the first one had its
    // turn to paint.
    const char* script = "requestAnimationFrame(() => requestAnimationFrame(() => "
                         "webkit.messageHandlers.bench.postMessage('painted')));";
    webkit_web_view_evaluate_javascript(a->second_view, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  } else if (message == "painted") {
    a->ms.push_back(ms_since(a->clicked));
  }
}

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) ++static_cast<Anchor*>(data)->loads;
}

// The handlers are connected before the page starts loading, so no message or load event is
// missed. The address of `a` stays behind as callback data, so it must not move while the view can
// still signal.
WebKitWebView* anchor_view(Anchor& a, const char* html) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_message), &a);
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), &a);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html, "about:blank");
  return WEBKIT_WEB_VIEW(view);
}

// Keeps GTK running for at least `d`. Pending events are drained before the clock is looked at
// again, so a busy queue can make it last longer.
void pump(Clock::duration d) {
  const auto until = Clock::now() + d;
  while (Clock::now() < until) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// The condition is tested before the deadline, so one that already holds returns true without
// running any event. False means the limit passed first.
bool pump_until(const std::function<bool()>& done, Clock::duration limit) {
  const auto until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > until) return false;
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Coordinates are those of the root window, and screen -1 means the one the pointer is on. The
// requests only sit in Xlib's buffer until the flush, and nothing here waits for the click to be
// handled.
void click_at(Display* d, int x, int y) {
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XFlush(d);
}

std::optional<std::vector<double>> run_anchor(Display* d) {
  Anchor a;
  a.first = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  a.second = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(a.first), 200, 100);
  gtk_window_set_default_size(GTK_WINDOW(a.second), 200, 100);
  gtk_window_move(GTK_WINDOW(a.first), 100, 100);
  gtk_window_move(GTK_WINDOW(a.second), 400, 100);
  // The body fills the window's height without a margin, so a click anywhere in the window reaches
  // its onclick.
  WebKitWebView* first = anchor_view(a, "<body style='margin:0;height:100vh' "
                                        "onclick=\"webkit.messageHandlers.bench.postMessage('open')\"></body>");
  a.second_view = anchor_view(a, "<body style='margin:0;background:#00ff00'></body>");
  gtk_container_add(GTK_CONTAINER(a.first), GTK_WIDGET(first));
  gtk_container_add(GTK_CONTAINER(a.second), GTK_WIDGET(a.second_view));
  gtk_widget_show_all(a.first);
  gtk_widget_show_all(a.second);  // the second page loads once, then waits hidden
  if (!pump_until([&] { return a.loads >= 2; }, std::chrono::seconds(30))) return std::nullopt;
  pump(std::chrono::milliseconds(500));
  gtk_widget_hide(a.second);
  gint fx = 0, fy = 0;
  // The window manager may put the window elsewhere than asked and add a frame, so the click point
  // is taken from the content's real origin: 50 pixels right and down of it.
  gdk_window_get_origin(gtk_widget_get_window(a.first), &fx, &fy);
  for (int i = 0; i <= rounds; ++i) {
    pump(std::chrono::milliseconds(300));
    // A paint is noticed as growth of the list. Round 0 waits for one entry and then clears it, so
    // round 1 counts from 0 again.
    const std::size_t before = a.ms.size();
    a.clicked = Clock::now();
    click_at(d, fx + 50, fy + 50);
    if (!pump_until([&] { return a.ms.size() > before; }, std::chrono::seconds(10))) return std::nullopt;
    if (i == 0) a.ms.clear();  // the first show warms the second window's compositing
    gtk_widget_hide(a.second);
  }
  gtk_widget_destroy(a.first);
  gtk_widget_destroy(a.second);
  // Lets the destruction reach the display before the program starts: the second page has the same
  // green by which the flyout is later found.
  pump(std::chrono::milliseconds(200));
  return a.ms;
}

// ---- the real program ----

unsigned long pixel(Display* d, int x, int y) {
  // A failed read returns 0, black, which wait_pixel takes as not green. The mask keeps the three
  // colour bytes, because a 32-bit pixel may carry something in the fourth.
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  const unsigned long p = XGetPixel(image, 0, 0) & 0xffffff;
  XDestroyImage(image);
  return p;
}

// The first pixel of `colour` in the rectangle, scanned once.
std::optional<std::pair<int, int>> find(Display* d, int x, int y, int w, int h, unsigned long colour) {
  // The rectangle is fetched in one request and searched in memory, row by row from the top, so
  // the hit is the leftmost one in the highest matching row. It is returned in root coordinates: a
  // hit at column 3 of a rectangle starting at x = 100 gives 103.
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes,
                            ZPixmap);
  if (!image) return std::nullopt;
  std::optional<std::pair<int, int>> out;
  for (int j = 0; j < h && !out; ++j)
    for (int i = 0; i < w && !out; ++i)
      if ((XGetPixel(image, i, j) & 0xffffff) == colour) out = std::pair{x + i, y + j};
  XDestroyImage(image);
  return out;
}

// Waits for green to appear when `green` is true and for it to go when false. Each check is a
// round trip to the X server plus a 250 microsecond sleep, which bounds how finely an opening is
// timed.
bool wait_pixel(Display* d, int x, int y, bool green, Clock::duration limit) {
  const auto until = Clock::now() + limit;
  while ((pixel(d, x, y) == 0x00ff00) != green) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
  return true;
}

// The strings are taken by value, so their buffers are writable and stay alive until posix_spawnp
// returns. The program is looked up in PATH; -1 means it did not start, and otherwise the caller
// has to end and reap the child.
pid_t spawn(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

std::optional<std::vector<double>> run_program(Display* d, const std::string& plivor, const fs::path& home) {
  const fs::path source = plivor::source_dir();
  const fs::path plugin = home / ".plivor" / "plugins" / "flyout";
  fs::create_directories(plugin);
  fs::copy_file(source / "app/surfaces/tests/fixtures/flyout_plugin.py", plugin / "plugin.py");
  fs::copy_file(source / "app/surfaces/tests/fixtures/flyout_plugin.json", plugin / "plivor.json");
  // The port follows from the process id, so runs side by side seldom collide: id 123456 gives
  // 40000 + 3456 = 43456, and the range is 40000 to 59999. The temporary stream closes at the end
  // of the statement, so the file is complete before the program starts.
  std::ofstream(home / ".plivor" / "config.json")
      << R"({"mcp": {"port": )" << (40000 + ::getpid() % 20000) << R"(}, "effects": {"hoverPeek": {"enabled": false}}})";
  const pid_t app = spawn({plivor});
  if (app < 0) return std::nullopt;
  // Waits for the exit as well, so the program is gone before main deletes its HOME.
  auto stop = [&] {
    kill(app, SIGTERM);
    int status = 0;
    waitpid(app, &status, 0);
  };
  const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
  std::optional<std::pair<int, int>> tile;
  const auto until = Clock::now() + std::chrono::seconds(90);
  // The tile is recognised by pure red in the lowest 120 rows of the screen; on one 1080 high the
  // search starts at y = 960.
  while (!(tile = find(d, 0, sh - 120, sw, 120, 0xff0000)) && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  if (!tile) {
    std::fprintf(stderr, "flyout_click_bench: the plugin's tile never appeared in the bar\n");
    stop();
    return std::nullopt;
  }
  // A few pixels in from the first red one, so the click does not land on the tile's border.
  const int tx = tile->first + 4, ty = tile->second + 4;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::optional<std::pair<int, int>> flyout;
  std::vector<double> ms;
  const KeyCode escape = XKeysymToKeycode(d, XK_Escape);
  for (int i = 0; i <= rounds; ++i) {
    // The pointer goes back to the corner each round, so it enters the tile anew before every
    // click.
    XTestFakeMotionEvent(d, -1, 5, 5, CurrentTime);
    XFlush(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    XTestFakeMotionEvent(d, -1, tx, ty, CurrentTime);
    XFlush(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto clicked = Clock::now();
    click_at(d, tx, ty);
    if (!flyout) {
      // The first round finds where the flyout goes; it is not timed.
      const auto limit = Clock::now() + std::chrono::seconds(10);
      while (!(flyout = find(d, 0, 0, sw, sh - 40, 0x00ff00)) && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!flyout) break;
      // Later rounds watch only this point, 6 pixels inside the first green one, so the flyout has
      // to open in the same place each time.
      flyout->first += 6;
      flyout->second += 6;
    } else {
      if (!wait_pixel(d, flyout->first, flyout->second, true, std::chrono::seconds(10))) break;
      ms.push_back(ms_since(clicked));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XTestFakeKeyEvent(d, escape, True, CurrentTime);
    XTestFakeKeyEvent(d, escape, False, CurrentTime);
    XFlush(d);
    // The flyout must be gone before the next round; a point still green would end that round's
    // wait at once and give a far too short time.
    if (!wait_pixel(d, flyout->first, flyout->second, false, std::chrono::seconds(10))) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  stop();
  // A timeout while opening leaves the loop early and the list short, and a partial run is not
  // reported as a result.
  if (ms.size() != rounds) {
    std::fprintf(stderr, "flyout_click_bench: %zu of %d flyouts shown\n", ms.size(), rounds);
    return std::nullopt;
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <plivor binary>\n", argv[0]);
    return 2;
  }
  const fs::path home = fs::temp_directory_path() / ("plivor-flyout-bench-" + std::to_string(::getpid()));
  fs::create_directories(home / ".plivor");
  // Set before GTK starts and before any child is spawned, so this process and its children all
  // use the fresh directory.
  setenv("HOME", home.c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "flyout_click_bench: no display\n");
    return 1;
  }
  Display* d = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  // Without openbox the id is -1 and the run goes on without a window manager; the clean-up below
  // then skips it.
  const pid_t wm = spawn({"openbox", "--sm-disable"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto anchor = run_anchor(d);
  // Without an anchor there is nothing to compare with, so the program is not started at all.
  auto program = anchor ? run_program(d, argv[1], home) : std::nullopt;
  if (wm > 0) {
    kill(wm, SIGTERM);
    waitpid(wm, nullptr, 0);
  }
  fs::remove_all(home);
  if (!anchor || !program) {
    if (!anchor) std::fprintf(stderr, "flyout_click_bench: the anchor did not run\n");
    return 1;
  }
  const double a = median(*anchor), p = median(*program);
  // For example, a program median of 90 ms beside an anchor of 40 ms prints a ratio of 2.25; an
  // anchor of 0 prints 0.00 instead of dividing.
  std::printf("click to flyout shown, %d opens: median %.1f ms; anchor (click, invoke, show, painted): median %.1f ms; "
              "ratio %.2f (goal at most 3)\n",
              rounds, p, a, a > 0 ? p / a : 0.0);
  return 0;
}
