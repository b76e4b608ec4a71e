// What the bar costs beside the web view it is made of. The real program, in a fresh HOME with one
// SDK plugin whose tile draws once or redraws at a fixed rate, and the floor, one GTK window with
// one web view whose div a timer updates at the same rate, run in turns under the current display.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/release/app/host/host_idle_bench
//       [--plivor build/release/app/plivor] [--rounds 3] [--seconds 20] [--settle 8] [--rates 0,1,10,60]
//       [--again-after 1]
//
// Each round starts both programs once per rate, the pointer parked in the screen's top-left
// corner first; a start is timed from exec until a window of the process is viewable (map) and
// until the tile's magenta square is on screen (first paint). After the settle time the tree CPU
// of the process and all its descendants (web, network and plugin processes) is taken over
// --seconds from each thread's schedstat, in nanoseconds, with the sum of utime and stime from
// /proc/<pid>/stat beside it (statMsPerMinute; its 10 ms ticks cannot see a process that idles
// well); at the first rate the tree PSS is taken too. Prints one JSON line per row (medians over
// the rounds, and over every start for the two start rows) with the 1-minute load average beside
// it. Each start's own map, paint and CPU figures go to stderr as it ends, so a median can be read
// against the starts it came from.
//
// Each round also starts both once more with a static tile, and opens the settings window three
// times from a click at the bar's far end (the gear): the first opening, a second click that
// closes it, and a third that opens it again --again-after seconds after the close (the engine
// keeps a hidden window's drawn pixels only for a while: later, a reopening draws the page again
// as a first opening does). Each opening is timed from the click's press until the window is
// viewable (map) and shows its page (painted). The floor there runs with the program's engine
// settings, and its click opens a second window whose web view is related to the bar's, showing a
// static page of the settings window's size with 19 groups and 40 controls.
#include "app/host/bench/proc_tree.hpp"
#include "app/host/gtk/web_view_settings.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "tools/source_dir/source_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace plivor::app::bench;

constexpr const char* kPluginId = "idle-tick";
constexpr auto kMapBound = std::chrono::seconds(30);
constexpr auto kPaintBound = std::chrono::seconds(60);
constexpr auto kExitBound = std::chrono::seconds(10);
constexpr auto kPoll = std::chrono::milliseconds(10);

// The floor: the same div as the tile (a magenta square and a counter), updated from a native
// timer through the page's script, as the host updates a tile.
struct Floor {
  WebKitWebView* view = nullptr;
  double hz = 0;
  long count = 0;
  Clock::time_point start;
};

void schedule_tick(Floor* floor);

gboolean floor_tick(gpointer data) {
  auto* floor = static_cast<Floor*>(data);
  ++floor->count;
  const std::string script = "document.getElementById('n').textContent = '" + std::to_string(floor->count + 1) + "'";
  webkit_web_view_evaluate_javascript(floor->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  schedule_tick(floor);
  return G_SOURCE_REMOVE;
}

// The next tick falls on the rate's own grid, so the mean rate holds where the interval is not a
// whole number of milliseconds.
void schedule_tick(Floor* floor) {
  const auto due = floor->start + std::chrono::duration<double>(static_cast<double>(floor->count + 1) / floor->hz);
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
  g_timeout_add(static_cast<guint>(std::max<long long>(0, wait)), floor_tick, floor);
}

// ---- the settings window's floor ----

constexpr const char* kSettingsRole = "settings";

// A page of the settings window's shape: a sidebar, a header with two buttons, and 19 groups of
// two controls each.
std::string settings_floor_page() {
  std::string html =
      "<!doctype html><html><head><style>body{margin:0;font:13px sans-serif;display:flex;height:100vh}"
      "nav{width:200px;background:#e8e8ec;padding:12px}main{flex:1;overflow:auto;padding:0 16px}"
      "header{display:flex;gap:8px;padding:8px 0}section{border:1px solid #ccc;border-radius:6px;"
      "padding:8px;margin:0 0 8px}h2{font-size:14px;margin:0 0 6px}label{display:block;margin:2px 0}"
      "</style></head><body><nav><b>Settings</b></nav><main><header><b>plivor</b>"
      "<button>Resize</button><button>Close</button></header>";
  for (int g = 1; g <= 19; ++g) {
    const std::string n = std::to_string(g);
    html += "<section><h2>Group " + n + "</h2><label><input type=checkbox checked> Option " + n +
            "</label><label>Choice <select><option>First</option><option>Second</option></select></label></section>";
  }
  return html + "</main></body></html>";
}

struct SettingsFloor {
  WebKitWebView* bar = nullptr;
  GtkWidget* window = nullptr;
};

// A press on the bar's view opens the window, the next hides it, the one after shows it again.
gboolean settings_floor_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* floor = static_cast<SettingsFloor*>(data);
  if (event->type != GDK_BUTTON_PRESS || event->button != 1) return FALSE;
  if (!floor->window) {
    floor->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_role(GTK_WINDOW(floor->window), kSettingsRole);
    gtk_window_set_default_size(GTK_WINDOW(floor->window), 960, 680);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(floor->bar));
    plivor::app::host::apply_web_view_settings(view, false);
    gtk_container_add(GTK_CONTAINER(floor->window), GTK_WIDGET(view));
    webkit_web_view_load_html(view, settings_floor_page().c_str(), "http://localhost/");
    gtk_widget_show_all(floor->window);
  } else if (gtk_widget_get_visible(floor->window)) {
    gtk_widget_hide(floor->window);
  } else {
    gtk_window_present(GTK_WINDOW(floor->window));
  }
  return TRUE;
}

int run_floor(double hz, bool settings) {
  plivor::app::host::prepare_web_rendering(false);
  if (settings) {
    plivor::app::host::prepare_script_engine();
    plivor::app::host::prepare_memory_pressure();
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1920, 40);
  Floor floor;
  floor.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  floor.hz = hz;
  SettingsFloor settings_floor{floor.view};
  if (settings) {
    plivor::app::host::apply_web_view_settings(floor.view, false);
    g_signal_connect(floor.view, "button-press-event", G_CALLBACK(settings_floor_press), &settings_floor);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(floor.view));
  webkit_web_view_load_html(floor.view,
                            "<!doctype html><html><body><div id=root><span style=\"display:inline-block;"
                            "width:14px;height:14px;background:#ff00ff\"></span> <b id=n>1</b></div></body></html>",
                            "http://localhost/");
  gtk_widget_show_all(window);
  if (hz > 0) {
    floor.start = Clock::now();
    schedule_tick(&floor);
  }
  g_unix_signal_add(SIGTERM, [](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  gtk_main();
  if (settings_floor.window) gtk_widget_destroy(settings_floor.window);
  gtk_widget_destroy(window);
  return 0;
}

// Watching the screen: the viewable windows of a process, and whether one shows the tile's square.
class ScreenWatch {
 public:
  ScreenWatch() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // a window may go while it is read
    pid_atom_ = XInternAtom(display_, "_NET_WM_PID", False);
    role_atom_ = XInternAtom(display_, "WM_WINDOW_ROLE", False);
  }
  ~ScreenWatch() {
    if (display_) XCloseDisplay(display_);
  }
  ScreenWatch(const ScreenWatch&) = delete;
  ScreenWatch& operator=(const ScreenWatch&) = delete;
  bool open() const { return display_ != nullptr; }

  std::vector<Window> viewable_windows(pid_t pid) {
    std::vector<Window> found;
    walk(DefaultRootWindow(display_), pid, 0, found);
    return found;
  }

  bool shows_square(Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display_, w, &a) || a.map_state != IsViewable) return false;
    XImage* image = XGetImage(display_, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (!image) return false;
    int hits = 0;
    for (int y = 0; y < a.height && hits < 16; ++y)
      for (int x = 0; x < a.width && hits < 16; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        const unsigned long r = (p & image->red_mask) >> __builtin_ctzl(image->red_mask);
        const unsigned long g = (p & image->green_mask) >> __builtin_ctzl(image->green_mask);
        const unsigned long b = (p & image->blue_mask) >> __builtin_ctzl(image->blue_mask);
        if (r >= 0xe0 && g <= 0x30 && b >= 0xe0) ++hits;
      }
    XDestroyImage(image);
    return hits >= 16;
  }

  // A window of a process with this WM_WINDOW_ROLE, mapped or not: a toplevel not yet mapped is
  // a child of the root, a mapped one a child of its frame. Windows of other processes are
  // remembered and not read again, so that a poll costs few round trips to the server.
  Window with_role(pid_t pid, const char* role) {
    const auto check = [&](Window w) {
      if (others_.contains(w)) return false;
      const pid_t owner = window_pid(w);
      if (owner != 0 && owner != pid) others_.insert(w);
      return owner == pid && has_role(w, role);
    };
    for (Window w : children_of(DefaultRootWindow(display_))) {
      if (check(w)) return w;
      if (others_.contains(w) || window_pid(w) == pid) continue;
      for (Window client : children_of(w))  // a frame of the window manager holds the client
        if (check(client)) return client;
    }
    return 0;
  }

  bool viewable(Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable;
  }

  // A page drawn: in the window's top band (a title row), beside the colour of its corner, some
  // hundreds of pixels of others (text, buttons). A web view that has drawn nothing yet is one
  // colour. Only the band is read: a whole window every few milliseconds would take the CPU the
  // program being timed needs.
  bool shows_page(Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display_, w, &a) || a.map_state != IsViewable) return false;
    const int height = std::min(a.height, 96);
    XImage* image = XGetImage(display_, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long corner = XGetPixel(image, a.width - 1, 0);
    int others = 0;
    for (int y = 0; y < height && others < 400; ++y)
      for (int x = 0; x < a.width; ++x) others += XGetPixel(image, x, y) != corner;
    XDestroyImage(image);
    return others >= 400;
  }

  // The point near the far end of a window, halfway down the part a bar's margin leaves.
  // The drawn bar's right end, at the middle of its height: the bar's window spans the work area
  // and its shape (without a compositing manager) is the bar; unshaped, the window's own end.
  std::pair<int, int> far_end(Window w) {
    XWindowAttributes a{};
    int x = 0, y = 0;
    Window child = 0;
    if (!XGetWindowAttributes(display_, w, &a) ||
        !XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child))
      return {0, 0};
    Bool shaped = False, clip_shaped = False;
    int sx = 0, sy = 0, cx = 0, cy = 0;
    unsigned int sw = 0, sh = 0, cw = 0, ch = 0;
    if (XShapeQueryExtents(display_, w, &shaped, &sx, &sy, &sw, &sh, &clip_shaped, &cx, &cy, &cw, &ch) && shaped)
      return {x + sx + static_cast<int>(sw) - 20, y + sy + static_cast<int>(sh) / 2};
    return {x + a.width - 20, y + std::max(0, a.height - 10) / 2};
  }

  // The pointer to the screen's top-left corner, away from any bar: a pointer left resting on the
  // bar by the last opening of the settings window would have the bar watch it through the whole
  // start, which no floor does.
  void park_pointer() {
    XTestFakeMotionEvent(display_, -1, 0, 0, CurrentTime);
    XSync(display_, False);
  }

  // A user's click: the pointer moves there, waits (bounded) until a window under it takes input,
  // then the first button is pressed and released. Returns the time of the press.
  Clock::time_point click(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
    for (const auto until = Clock::now() + std::chrono::seconds(5); Clock::now() < until; std::this_thread::sleep_for(kPoll)) {
      Window root = 0, child = 0;
      int rx = 0, ry = 0, wx = 0, wy = 0;
      unsigned mask = 0;
      if (XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rx, &ry, &wx, &wy, &mask) && child) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto pressed = Clock::now();
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
    return pressed;
  }

 private:
  void walk(Window w, pid_t pid, int depth, std::vector<Window>& found) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, w, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) {
      if (window_pid(children[i]) == pid) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable && a.width > 1 && a.height > 1)
          found.push_back(children[i]);
      } else if (depth < 2) {
        walk(children[i], pid, depth + 1, found);  // a frame of the window manager holds the client
      }
    }
    if (children) XFree(children);
  }

  std::vector<Window> children_of(Window w) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::vector<Window> found;
    if (XQueryTree(display_, w, &root, &parent, &children, &count)) found.assign(children, children + count);
    if (children) XFree(children);
    return found;
  }

  bool has_role(Window w, const char* role) {
    XTextProperty text{};
    if (!XGetTextProperty(display_, w, &text, role_atom_) || !text.value) return false;
    const bool same = std::strcmp(reinterpret_cast<const char*>(text.value), role) == 0;
    XFree(text.value);
    return same;
  }

  pid_t window_pid(Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display_, w, pid_atom_, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
            Success &&
        data && format == 32 && items == 1)
      pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
  }

  Display* display_;
  Atom pid_atom_ = 0;
  Atom role_atom_ = 0;
  std::set<Window> others_;  // windows of other processes
};

struct Options {
  std::string self;
  std::string plivor;
  int rounds = 3;
  double seconds = 20;
  double settle = 8;
  std::vector<double> rates{0, 1, 10, 60};
  double again_after = 1;  // seconds from the close to the second opening
};

// One start of a program in a fresh HOME and runtime folder; its output goes to a file there.
class Run {
 public:
  Run(const Options& o, const std::string& program, double hz, const char* floor_mode = "--floor") {
    char pattern[] = "/tmp/plivor-idle-XXXXXX";
    if (!mkdtemp(pattern)) return;
    root_ = pattern;
    const fs::path home = root_ / "home", runtime = root_ / "run";
    fs::create_directories(home / ".plivor" / "plugins");
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    if (program == "plivor") {
      // Terms accepted ahead of any version: the bar at rest, not the legal notice.
      std::ofstream(home / ".plivor" / "legal.json") << R"({"schema": 1, "termsVersion": "9999-12-31", "acceptedAt": 0})";
      fs::copy(fs::path(plivor::source_dir()) / "app/host/bench/idle_plugin", home / ".plivor/plugins" / kPluginId,
               fs::copy_options::recursive);
    }
    const std::string rate = std::to_string(hz), out = (root_ / "output.log").string();
    started_ = Clock::now();
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      ::setenv("NO_AT_BRIDGE", "1", 1);
      ::setenv("PLIVOR_IDLE_HZ", rate.c_str(), 1);
      if (FILE* f = std::fopen(out.c_str(), "w")) {
        dup2(fileno(f), STDOUT_FILENO);
        dup2(fileno(f), STDERR_FILENO);
      }
      if (program == "plivor")
        execl(o.plivor.c_str(), o.plivor.c_str(), static_cast<char*>(nullptr));
      else
        execl(o.self.c_str(), o.self.c_str(), floor_mode, rate.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Run() { stop(); }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  pid_t pid() const { return pid_; }
  double ms_since_exec() const { return std::chrono::duration<double, std::milli>(Clock::now() - started_).count(); }
  std::string output_tail() const {
    std::ifstream in(root_ / "output.log");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.size() > 600 ? text.substr(text.size() - 600) : text;
  }

  // SIGTERM, then, past the bound, SIGKILL to whatever of the tree is left.
  void stop() {
    if (pid_ > 0) {
      const auto tree = tree_pids(pid_);
      kill(pid_, SIGTERM);
      int status = 0;
      const auto until = Clock::now() + kExitBound;
      while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > until) {
          for (pid_t p : tree) kill(p, SIGKILL);
          waitpid(pid_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(kPoll);
      }
      pid_ = -1;
    }
    if (!root_.empty()) {
      std::error_code ec;
      fs::remove_all(root_, ec);
      root_.clear();
    }
  }

 private:
  fs::path root_;
  pid_t pid_ = -1;
  Clock::time_point started_;
};

struct Sample {
  double map_ms = 0, paint_ms = 0, cpu_ms = 0, stat_ms = 0, pss_kib = 0;
};

// Waits for the window and the square, lets the program settle, then takes the tree's CPU.
std::optional<Sample> measure(const Options& o, ScreenWatch& screen, const std::string& program, double hz, bool pss) {
  screen.park_pointer();
  Run run(o, program, hz);
  if (run.pid() <= 0) return std::nullopt;
  Sample s;
  std::vector<Window> windows;
  for (const auto until = Clock::now() + kMapBound; windows.empty(); std::this_thread::sleep_for(kPoll)) {
    if (Clock::now() > until || waitpid(run.pid(), nullptr, WNOHANG) != 0) {
      std::fprintf(stderr, "host_idle_bench: %s mapped no window\n%s\n", program.c_str(), run.output_tail().c_str());
      return std::nullopt;
    }
    windows = screen.viewable_windows(run.pid());
  }
  s.map_ms = run.ms_since_exec();
  for (const auto until = Clock::now() + kPaintBound;; std::this_thread::sleep_for(kPoll)) {
    if (std::any_of(windows.begin(), windows.end(), [&](Window w) { return screen.shows_square(w); })) break;
    if (Clock::now() > until) {
      std::fprintf(stderr, "host_idle_bench: %s painted no tile\n%s\n", program.c_str(), run.output_tail().c_str());
      return std::nullopt;
    }
    windows = screen.viewable_windows(run.pid());
  }
  s.paint_ms = run.ms_since_exec();
  std::this_thread::sleep_for(std::chrono::duration<double>(o.settle));
  const auto ticks = tree_cpu_ticks(run.pid());
  const auto ns = tree_cpu_ns(run.pid());
  std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
  s.cpu_ms = static_cast<double>(cpu_since(ns, tree_cpu_ns(run.pid()))) / 1e6;
  s.stat_ms = ticks_to_ms(cpu_since(ticks, tree_cpu_ticks(run.pid())));
  if (pss) s.pss_kib = static_cast<double>(tree_pss_kib(run.pid()));
  return s;
}

// ---- the settings window: click to painted ----

constexpr auto kSettingsSettle = std::chrono::seconds(3);
constexpr auto kSettingsBound = std::chrono::seconds(20);
constexpr auto kSettingsPoll = std::chrono::milliseconds(4);

struct Opening {
  double map_ms = 0, paint_ms = 0;
};

struct SettingsSample {
  Opening first, again;
};

// Clicks the gear and times the settings window until it is viewable and until its page is drawn.
std::optional<Opening> open_settings(ScreenWatch& screen, pid_t pid, std::pair<int, int> gear) {
  const auto pressed = screen.click(gear.first, gear.second);
  const auto ms = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - pressed).count(); };
  Opening o;
  const auto until = pressed + kSettingsBound;
  Window w = 0;
  for (;; std::this_thread::sleep_for(kSettingsPoll)) {
    if (!w) w = screen.with_role(pid, kSettingsRole);
    if (w && screen.viewable(w)) break;
    if (Clock::now() > until) return std::nullopt;
  }
  o.map_ms = ms();
  for (; !screen.shows_page(w); std::this_thread::sleep_for(kSettingsPoll))
    if (Clock::now() > until) return std::nullopt;
  o.paint_ms = ms();
  return o;
}

// A start with a static tile: once the bar has settled, the first opening, a click that closes
// the window, and a second opening.
std::optional<SettingsSample> measure_settings(const Options& o, ScreenWatch& screen, const std::string& program) {
  screen.park_pointer();
  Run run(o, program, 0, "--settings-floor");
  if (run.pid() <= 0) return std::nullopt;
  Window bar = 0;
  for (const auto until = Clock::now() + kPaintBound; !bar; std::this_thread::sleep_for(kPoll)) {
    if (Clock::now() > until || waitpid(run.pid(), nullptr, WNOHANG) != 0) {
      std::fprintf(stderr, "host_idle_bench: %s painted no tile\n%s\n", program.c_str(), run.output_tail().c_str());
      return std::nullopt;
    }
    for (Window w : screen.viewable_windows(run.pid()))
      if (screen.shows_square(w)) bar = w;
  }
  std::this_thread::sleep_for(kSettingsSettle);
  const auto gear = screen.far_end(bar);
  SettingsSample s;
  const auto fail = [&](const char* what) {
    std::fprintf(stderr, "host_idle_bench: %s: the settings window %s\n%s\n", program.c_str(), what, run.output_tail().c_str());
    return std::nullopt;
  };
  auto first = open_settings(screen, run.pid(), gear);
  if (!first) return fail("did not open and draw its page");
  s.first = *first;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  screen.click(gear.first, gear.second);
  for (const auto until = Clock::now() + kSettingsBound; screen.viewable(screen.with_role(run.pid(), kSettingsRole));
       std::this_thread::sleep_for(kPoll))
    if (Clock::now() > until) return fail("did not close");
  std::this_thread::sleep_for(std::chrono::duration<double>(o.again_after));
  auto again = open_settings(screen, run.pid(), gear);
  if (!again) return fail("did not open again");
  s.again = *again;
  return s;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double load_average() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return one;
}

double round_to(double v, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(v * scale) / scale;
}

struct Row {
  std::string name, what, unit;
  std::map<std::string, std::vector<double>> values;  // program -> one value per round or start
  std::vector<double> loads;
};

void print_row(const Row& row, const json& extra = json::object()) {
  const double p = median(row.values.at("plivor")), f = median(row.values.at("floor"));
  json line{{"row", row.name}, {"what", row.what}, {"unit", row.unit}, {"plivor", round_to(p, 2)},
            {"floor", round_to(f, 2)}, {"ratio", f > 0 ? json(round_to(p / f, 2)) : json(nullptr)},
            {"load", round_to(median(row.loads), 2)}, {"samples", row.values.at("plivor").size()}};
  line.update(extra);
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
}

std::vector<double> parse_rates(const char* text) {
  std::vector<double> rates;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    char* end = nullptr;
    const double hz = std::strtod(item.c_str(), &end);
    if (end == item.c_str() || *end || hz < 0 || hz > 240) return {};
    rates.push_back(hz);
  }
  return rates;
}

std::string rate_name(double hz) {
  if (hz == 0) return "rest";
  std::ostringstream name;
  name << hz << "Hz";
  return name.str();
}

int usage() {
  std::fprintf(stderr,
               "usage: host_idle_bench [--plivor PATH] [--rounds N] [--seconds S] [--settle S] "
               "[--rates 0,1,10,60] [--again-after S]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && (std::strcmp(argv[1], "--floor") == 0 || std::strcmp(argv[1], "--settings-floor") == 0)) {
    const bool settings = std::strcmp(argv[1], "--settings-floor") == 0;
    if (!gtk_init_check(&argc, &argv)) return 1;
    return run_floor(std::strtod(argv[2], nullptr), settings);
  }
  Options o;
  o.self = fs::read_symlink("/proc/self/exe").string();
  o.plivor = (fs::path(o.self).parent_path().parent_path() / "plivor").string();
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) return usage();
    const char* value = argv[++i];
    if (flag == "--plivor") o.plivor = value;
    else if (flag == "--rounds") o.rounds = std::clamp(std::atoi(value), 1, 100);
    else if (flag == "--seconds") o.seconds = std::clamp(std::strtod(value, nullptr), 0.5, 3600.0);
    else if (flag == "--settle") o.settle = std::clamp(std::strtod(value, nullptr), 0.0, 600.0);
    else if (flag == "--rates") o.rates = parse_rates(value);
    else if (flag == "--again-after") o.again_after = std::clamp(std::strtod(value, nullptr), 0.0, 600.0);
    else return usage();
  }
  if (o.rates.empty()) return usage();
  if (!fs::is_regular_file(o.plivor)) {
    std::fprintf(stderr, "host_idle_bench: no program at %s (--plivor)\n", o.plivor.c_str());
    return 1;
  }
  ScreenWatch screen;
  if (!screen.open()) {
    std::fprintf(stderr, "host_idle_bench: no display (run it under xvfb-run with a window manager)\n");
    return 1;
  }
  const char* programs[] = {"plivor", "floor"};
  std::vector<Row> cpu_rows;
  for (double hz : o.rates)
    cpu_rows.push_back(hz == 0 ? Row{"rest", "tree CPU per minute, one tile drawn once", "ms/min", {}, {}}
                               : Row{rate_name(hz), "tree CPU per tile update", "ms/update", {}, {}});
  std::vector<Row> per_minute(cpu_rows.size()), stat_minute(cpu_rows.size());
  Row paint{"firstPaint", "exec to the tile painted", "ms", {}, {}};
  Row map{"map", "exec to the window mapped", "ms", {}, {}};
  Row pss{"pss", "tree PSS with one plugin", "MiB", {}, {}};
  Row settings_open{"settingsOpen", "click to the settings window painted, first opening", "ms", {}, {}};
  Row settings_again{"settingsAgain", "click to the settings window painted, second opening", "ms", {}, {}};
  std::map<std::string, std::vector<double>> settings_open_map, settings_again_map;
  for (int round = 0; round < o.rounds; ++round) {
    for (std::size_t r = 0; r < o.rates.size(); ++r) {
      const double hz = o.rates[r];
      for (int k = 0; k < 2; ++k) {
        const std::string program = programs[(k + round + static_cast<int>(r)) % 2];  // alternate who goes first
        std::fprintf(stderr, "round %d, %s, %s\n", round + 1, cpu_rows[r].name.c_str(), program.c_str());
        const auto s = measure(o, screen, program, hz, r == 0);
        if (!s) return 1;
        std::fprintf(stderr, "  map %.0f ms, paint %.0f ms, cpu %.2f ms\n", s->map_ms, s->paint_ms, s->cpu_ms);
        const double minute = s->cpu_ms * 60 / o.seconds;
        cpu_rows[r].values[program].push_back(hz == 0 ? minute : s->cpu_ms / (hz * o.seconds));
        per_minute[r].values[program].push_back(minute);
        stat_minute[r].values[program].push_back(s->stat_ms * 60 / o.seconds);
        paint.values[program].push_back(s->paint_ms);
        map.values[program].push_back(s->map_ms);
        if (r == 0) pss.values[program].push_back(s->pss_kib / 1024);
      }
      const double load = load_average();
      cpu_rows[r].loads.push_back(load);
      paint.loads.push_back(load);
      map.loads.push_back(load);
      if (r == 0) pss.loads.push_back(load);
    }
    for (int k = 0; k < 2; ++k) {
      const std::string program = programs[(k + round) % 2];
      std::fprintf(stderr, "round %d, settings, %s\n", round + 1, program.c_str());
      const auto s = measure_settings(o, screen, program);
      if (!s) return 1;
      std::fprintf(stderr, "  settings map %.0f ms, painted %.0f ms; again map %.0f ms, painted %.0f ms\n",
                   s->first.map_ms, s->first.paint_ms, s->again.map_ms, s->again.paint_ms);
      settings_open.values[program].push_back(s->first.paint_ms);
      settings_again.values[program].push_back(s->again.paint_ms);
      settings_open_map[program].push_back(s->first.map_ms);
      settings_again_map[program].push_back(s->again.map_ms);
    }
    settings_open.loads.push_back(load_average());
    settings_again.loads.push_back(settings_open.loads.back());
  }
  for (std::size_t r = 0; r < cpu_rows.size(); ++r) {
    json extra{{"cpuMsPerMinute",
                {{"plivor", round_to(median(per_minute[r].values["plivor"]), 1)},
                 {"floor", round_to(median(per_minute[r].values["floor"]), 1)}}},
               {"statMsPerMinute",
                {{"plivor", round_to(median(stat_minute[r].values["plivor"]), 1)},
                 {"floor", round_to(median(stat_minute[r].values["floor"]), 1)}}},
               {"seconds", o.seconds}};
    print_row(cpu_rows[r], extra);
  }
  print_row(paint);
  print_row(map);
  print_row(pss);
  const auto map_of = [](std::map<std::string, std::vector<double>>& m) {
    return json{{"map", {{"plivor", round_to(median(m["plivor"]), 1)}, {"floor", round_to(median(m["floor"]), 1)}}}};
  };
  // The second opening beside the floor's first as well: a window built anew is the cost it saves.
  const double floor_first = median(settings_open.values["floor"]);
  json again_extra = map_of(settings_again_map);
  again_extra["toFloorFirst"] = floor_first > 0 ? json(round_to(median(settings_again.values["plivor"]) / floor_first, 2)) : json(nullptr);
  again_extra["againAfterSeconds"] = o.again_after;
  print_row(settings_open, map_of(settings_open_map));
  print_row(settings_again, again_extra);
  return 0;
}
