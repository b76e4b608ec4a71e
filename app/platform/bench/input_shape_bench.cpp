// How long a pointer takes to reach the bar: from an XTest motion that crosses into an
// interactive rectangle to the bar's new input region on the X server, measured by a client of
// its own that watches the bar's shape. Printed beside one frame at 60 Hz, which it must beat.
// Run it inside an X server: xvfb-run -a build/<preset>/app/platform/platform_input_shape_bench
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/host/gtk/leak_suppressions.hpp"
#include "app/host/main_thread.hpp"
#include "app/platform/platform.hpp"
#include "app/platform/x11_backend.hpp"

#include <X11/Xlib.h>  // last: its macros would break the headers above
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

namespace {

using namespace plivor::app::platform;
using Clock = std::chrono::steady_clock;

constexpr int rounds = 200;
constexpr double frame_ms = 1000.0 / 60.0;

bool input_is_empty(Display* d, Window w) {
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(d, w, ShapeInput, &count, &ordering);
  if (rects) XFree(rects);
  return count == 0;
}

// Moves the pointer and waits until the bar's input region is empty or not, as wanted.
double cross(Display* d, Window bar, int x, int y, bool want_empty) {
  const auto start = Clock::now();
  XTestFakeMotionEvent(d, -1, x, y, 0);
  XFlush(d);
  // The region may already be as wanted; otherwise each shape notice is a reason to look.
  while (input_is_empty(d, bar) != want_empty) {
    XEvent e;
    XNextEvent(d, &e);
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display: run it inside an X server (xvfb-run -a ...)\n");
    return 2;
  }
  plivor::app::host::mark_main_thread();
  auto backend = make_x11_backend();
  if (!backend) {
    std::fprintf(stderr, "%s\n", backend.error().full_text().c_str());
    return 2;
  }
  Platform platform(**backend);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_role(GTK_WINDOW(window), "bar");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_widget_set_size_request(window, 400, 56);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  gtk_widget_show(window);
  while (!gtk_widget_get_mapped(window)) gtk_main_iteration();
  if (auto attached = platform.native.attach_native_bar_window("bar", AppHandle{}); !attached) {
    std::fprintf(stderr, "%s\n", attached.error().full_text().c_str());
    return 2;
  }
  (void)platform.shaping.apply_input_shape("bar", {{0, 0, 100, 56}});
  const Window bar = static_cast<Window>(*platform.native.bar_window());

  std::vector<double> into;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::thread observer([&] {
    Display* d = XOpenDisplay(nullptr);
    XShapeSelectInput(d, bar, ShapeNotifyMask);
    cross(d, bar, 300, 20, true);  // start outside every rectangle
    for (int i = 0; i < rounds; ++i) {
      into.push_back(cross(d, bar, 50, 20, false));
      cross(d, bar, 300, 20, true);
    }
    XCloseDisplay(d);
    plivor::app::host::post_to_main([loop] { g_main_loop_quit(loop); });
  });
  g_main_loop_run(loop);
  observer.join();
  g_main_loop_unref(loop);
  (void)platform.native.release_native_platform_state();
  gtk_widget_destroy(window);

  std::sort(into.begin(), into.end());
  const double median = into[into.size() / 2];
  const double p95 = into[into.size() * 95 / 100];
  std::printf("pointer into a rectangle -> input region on the server: median %.2f ms, p95 %.2f ms, max %.2f ms "
              "(%d crossings); one frame %.1f ms: %s\n",
              median, p95, into.back(), rounds, frame_ms, p95 < frame_ms ? "beaten" : "NOT beaten");
  std::fflush(stdout);
  return p95 < frame_ms ? 0 : 1;
}

// The toolkit keeps process-lifetime caches that the sanitizer builds' leak checker reports.
extern "C" const char* __lsan_default_suppressions() { return plivor::app::host::toolkit_leak_suppressions; }
