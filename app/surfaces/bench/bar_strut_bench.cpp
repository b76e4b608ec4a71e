// From a changed dock size in the bar's page to the new strut on the screen: the real desktop
// (its host, the built front end, the surface commands, the platform layer) in a fresh HOME;
// each round sets the dock's height in the page and waits until the proxy's strut reserves
// that thickness. Printed beside the 150 ms settlement plus one frame at 60 Hz.
// Run it inside an X server: xvfb-run -a build/<preset>/app/surfaces/surfaces_bar_strut_bench
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/lifecycle/desktop_windows.hpp"
#include "core/runtime/runtime.hpp"
#include "app/host/gtk/leak_suppressions.hpp"
#include "app/lifecycle/context_thread.hpp"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>  // last: its macros would break the headers above

namespace {

using Clock = std::chrono::steady_clock;
constexpr int rounds = 20;
constexpr double settle_ms = 150.0 + 1000.0 / 60.0;

Display* display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

// The bottom thickness the bar's proxy reserves, or -1 while there is no proxy or strut.
long reserved_bottom() {
  Display* d = display();
  Window root_return = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &count)) return -1;
  long out = -1;
  const Atom strut = XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False);
  for (unsigned i = 0; i < count && out < 0; ++i) {
    XClassHint hint{};
    if (!XGetClassHint(d, children[i], &hint)) continue;
    const bool proxy = hint.res_class && std::string(hint.res_class) == "plivor.ScreenReservation";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (!proxy) continue;
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, children[i], strut, 0, 12, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
            Success && data && n == 12)
      out = reinterpret_cast<long*>(data)[3];
    if (data) XFree(data);
  }
  if (children) XFree(children);
  return out;
}

WebKitWebView* bar_view() {
  GList* windows = gtk_window_list_toplevels();
  WebKitWebView* view = nullptr;
  for (GList* w = windows; w && !view; w = w->next) {
    const char* role = gtk_window_get_role(GTK_WINDOW(w->data));
    if (!role || std::string(role) != "bar") continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
    while (child && !WEBKIT_IS_WEB_VIEW(child) && GTK_IS_BIN(child)) child = gtk_bin_get_child(GTK_BIN(child));
    if (child && WEBKIT_IS_WEB_VIEW(child)) view = WEBKIT_WEB_VIEW(child);
  }
  g_list_free(windows);
  return view;
}

struct Run {
  plivor::app::host::DesktopHost* host = nullptr;
  std::vector<double> ms;
  int round = 0;
  long want = -1;
  Clock::time_point start;
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
};

gboolean step(gpointer data) {
  auto* run = static_cast<Run*>(data);
  if (Clock::now() > run->deadline) {
    std::fprintf(stderr, "bar_strut_bench: no strut of %ld pixels within the deadline (now %ld)\n", run->want,
                 reserved_bottom());
    run->host->quit();
    return G_SOURCE_REMOVE;
  }
  const long now = reserved_bottom();
  if (run->want < 0) {
    if (now <= 0) return G_SOURCE_CONTINUE;  // the first reservation has not settled yet
  } else if (now != run->want) {
    return G_SOURCE_CONTINUE;
  } else {
    run->ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - run->start).count());
    if (++run->round == rounds) {
      run->host->quit();
      return G_SOURCE_REMOVE;
    }
  }
  WebKitWebView* view = bar_view();
  if (!view) return G_SOURCE_CONTINUE;
  run->want = 60 + (run->round % 2) * 20;
  const std::string script =
      "document.querySelector('[data-bar-dock]').style.height = '" + std::to_string(run->want) + "px';";
  run->start = Clock::now();
  run->deadline = run->start + std::chrono::seconds(20);
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return G_SOURCE_CONTINUE;
}

}  // namespace

extern "C" const char* __lsan_default_suppressions() { return plivor::app::host::toolkit_leak_suppressions; }

int main() {
  const auto home = std::filesystem::temp_directory_path() / ("plivor-strut-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home / ".plivor");
  setenv("HOME", home.c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  auto context = plivor::app::lifecycle::build_context_on_thread();
  if (!context) {
    std::fprintf(stderr, "bar_strut_bench: %s\n", context.error().c_str());
    return 1;
  }
  Run run;
  plivor::runtime::Runtime runtime({1, 1});
  plivor::app::lifecycle::WindowsSetup setup;
  setup.runtime = &runtime;
  setup.context = &*context;
  setup.home = home;
  setup.software_rendering = true;
  setup.on_running = [&run](plivor::app::host::DesktopHost& host, const plivor::app::context::AppContext&) {
    run.host = &host;
    g_timeout_add(1, step, &run);
  };
  const int code = plivor::app::lifecycle::run_windows(setup);
  std::filesystem::remove_all(home);
  if (code != 0 || run.ms.empty()) return 1;
  std::sort(run.ms.begin(), run.ms.end());
  std::printf("dock size to strut, %zu rounds: median %.1f ms, p90 %.1f ms, max %.1f ms; settlement plus one frame %.1f ms\n",
              run.ms.size(), run.ms[run.ms.size() / 2], run.ms[run.ms.size() * 9 / 10], run.ms.back(), settle_ms);
  return 0;
}
