// plivor-dev dock: a plain window docked at an edge of the primary monitor the way the bar is:
// attached, its interactive rectangles applied, its level set and its strip reserved; the
// platform layer's log records go to standard output as JSON lines. SIGTERM or SIGINT releases
// everything and ends with 0.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/host/main_thread.hpp"
#include "app/platform/platform.hpp"
#include "app/platform/x11_backend.hpp"
#include "command.hpp"
#include "core/logging/json_line.hpp"

namespace {

using namespace plivor::app::platform;
namespace config = plivor::config;
namespace logging = plivor::logging;

// Parses the options, opens a GTK window on the primary monitor, and hands it to the platform
// layer under the label "bar" to be attached, shaped, levelled and docked. It then sits in a GLib
// main loop until SIGTERM or SIGINT quits it, after which the platform state is released before
// the window is destroyed. A logging override prints the platform layer's records on stdout
// meanwhile, while the tool's own errors go to stderr.
int run(std::span<const std::string_view> args);

const plivor::dev::Command command{
    "dock",
    "--edge top|bottom --dock X,Y,W,H --size WxH [--rects \"x,y,w,h;...\"] [--behavior reserve|float|autohide] "
    "[--z-order top|bottom]",
    "dock a plain window at an edge of the primary monitor as the bar, log as JSON lines, release on SIGTERM", &run};
PLIVOR_DEV_COMMAND(command);

// The platform layer's records, one JSON line each, as they happen.
class PlatformLines : public logging::Subscriber {
 public:
  bool enabled(logging::Level level, std::string_view target) const override {
    // Lets through debug level and above, and just targets under the platform prefix, so other
    // parts of the program stay out of the output.
    return level >= logging::Level::debug && target.starts_with("plivor::platform");
  }
  void event(const logging::Event& event, std::span<const logging::SpanRecord* const> spans) override {
    const std::string line = logging::format_line(event, spans, std::chrono::system_clock::now());
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Flushed per record so that a reader on a pipe sees each line as it happens, not when the
    // buffer fills.
    std::fflush(stdout);
  }
};

// Reads a decimal integer with an optional minus sign; a plus sign, a space or a lone "-" gives
// nullopt. Eleven characters are enough for -2147483648 and keep the sum far inside 64 bits, so
// the loop needs no overflow check.
std::optional<std::int64_t> number(std::string_view text) {
  if (text.empty() || text.size() > 11) return std::nullopt;
  std::int64_t v = 0;
  bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

std::optional<Rect> parse_rect(std::string_view text) {
  std::int64_t v[4];
  for (int i = 0; i < 4; ++i) {
    const auto comma = text.find(',');
    // The first three fields must be followed by a comma and the fourth must not, so both "1,2,3"
    // and "1,2,3,4,5" are refused.
    if ((i < 3) == (comma == std::string_view::npos)) return std::nullopt;
    auto n = number(text.substr(0, comma));
    if (!n) return std::nullopt;
    v[i] = *n;
    text = i < 3 ? text.substr(comma + 1) : std::string_view();
  }
  // The position must survive saturation to 32 bits unchanged, and the size must fit an unsigned
  // 32-bit value, which makes the casts below lossless. A zero width or height is accepted.
  if (v[0] != saturate_i32(v[0]) || v[1] != saturate_i32(v[1]) || v[2] < 0 || v[3] < 0 || v[2] > 0xFFFFFFFFll ||
      v[3] > 0xFFFFFFFFll)
    return std::nullopt;
  return Rect{static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1]), static_cast<std::uint32_t>(v[2]),
              static_cast<std::uint32_t>(v[3])};
}

struct Options {
  // Kept equal to config.layout.position by the parser, which sets both from --edge.
  config::BarPosition edge = config::BarPosition::top;
  Rect dock;
  // In GTK's logical units; run multiplies them by the monitor's scale factor to get physical
  // pixels.
  int width = 0, height = 0;
  std::vector<Rect> rects;
  config::PlivorConfig config;
};

// Returns the error text, or nullopt on success. Arguments are taken in key and value pairs; a
// repeated option replaces the earlier value, except --rects, which appends.
std::optional<std::string> parse(std::span<const std::string_view> args, Options& o) {
  bool edge = false, dock = false, size = false;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return "missing value for " + std::string(args[i]);
    const std::string_view key = args[i], value = args[i + 1];
    if (key == "--edge") {
      auto e = plivor::json::enum_from_name<config::BarPosition>(value);
      if (!e) return "--edge is top or bottom";
      o.edge = *e;
      o.config.layout.position = *e;
      edge = true;
    } else if (key == "--dock") {
      auto r = parse_rect(value);
      if (!r) return "--dock is X,Y,W,H";
      o.dock = *r;
      dock = true;
    } else if (key == "--size") {
      const auto x = value.find('x');
      // Without an "x" the height stays empty and the check below refuses the value; "800x32x1"
      // fails too, because "32x1" is not a number.
      auto w = number(value.substr(0, x)), h = x == std::string_view::npos ? std::nullopt : number(value.substr(x + 1));
      if (!w || !h || *w < 1 || *h < 1 || *w > 16384 || *h > 16384) return "--size is WxH, 1 to 16384 each";
      o.width = static_cast<int>(*w);
      o.height = static_cast<int>(*h);
      size = true;
    } else if (key == "--rects") {
      std::string_view rest = value;
      // An empty value adds no rectangles and a trailing semicolon is harmless, but an empty entry
      // between two semicolons is an error.
      while (!rest.empty()) {
        const auto semi = rest.find(';');
        auto r = parse_rect(rest.substr(0, semi));
        if (!r) return "--rects is x,y,w,h;x,y,w,h...";
        o.rects.push_back(*r);
        rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      }
    } else if (key == "--behavior") {
      auto b = plivor::json::enum_from_name<config::LayoutBehavior>(value);
      if (!b) return "--behavior is reserve, float or autohide";
      o.config.layout.behavior = *b;
    } else if (key == "--z-order") {
      auto z = plivor::json::enum_from_name<config::ZOrder>(value);
      if (!z) return "--z-order is top or bottom";
      o.config.z_order = *z;
    } else {
      return "unknown option " + std::string(key);
    }
  }
  if (!edge || !dock || !size) return "--edge, --dock and --size are required";
  return std::nullopt;
}

gboolean on_stop(gpointer data) {
  g_main_loop_quit(static_cast<GMainLoop*>(data));
  // Keeps the source installed, so the ids passed to g_source_remove after the loop are still
  // valid.
  return G_SOURCE_CONTINUE;
}

int run(std::span<const std::string_view> args) {
  Options o;
  if (auto bad = parse(args, o)) {
    std::fprintf(stderr, "plivor-dev dock: %s\n", bad->c_str());
    return plivor::dev::usage_error(command);
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "plivor-dev dock: cannot open the display\n");
    return 1;
  }
  plivor::app::host::mark_main_thread();
  auto lines = std::make_shared<PlatformLines>();
  // Installed before the backend is made, so records from its creation are printed as well.
  logging::set_override(lines);
  auto backend = make_x11_backend();
  if (!backend) {
    std::fprintf(stderr, "plivor-dev dock: %s\n", backend.error().full_text().c_str());
    return 1;
  }
  int status = 0;
  {
    // Lives in an inner block so that it is destroyed before the logging override is cleared and
    // before the backend it refers to.
    Platform platform(**backend);
    const auto inventory = platform.query_monitor_inventory();
    if (inventory.empty()) {
      std::fprintf(stderr, "plivor-dev dock: no monitor\n");
      return 1;
    }
    // The first monitor is the fallback when none is marked primary.
    MonitorInfo monitor = inventory.front();
    for (const auto& m : inventory)
      if (m.primary) monitor = m;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "plivor-dev bar");
    gtk_window_set_role(GTK_WINDOW(window), "bar");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    // As the program's bar: a panel, which the window manager neither decorates nor pushes
    // out of the strip it reserves.
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DOCK);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), o.width, o.height);
    // A window that can't be resized takes its size from this request.
    gtk_widget_set_size_request(window, o.width, o.height);
    const double s = monitor.scale_factor;
    const Rect work = monitor.work_area;
    // Centred across the work area in physical pixels: a width of 800 at scale 1.5 is 1200, which
    // in a work area 1920 wide starts at 360. The 64-bit arithmetic keeps the unsigned subtraction
    // from wrapping, and a window wider or taller than the work area starts at its left or top
    // edge.
    const std::int64_t physical_w = std::llround(o.width * s), physical_h = std::llround(o.height * s);
    const Point at{saturate_i32(work.x + std::max<std::int64_t>(0, std::int64_t{work.w} - physical_w) / 2),
                   o.edge == config::BarPosition::top
                       ? work.y
                       : saturate_i32(std::int64_t{work.y} + work.h - std::min<std::int64_t>(physical_h, work.h))};
    // GTK moves windows in logical units, so the physical point is divided by the scale again: 360
    // at 1.5 becomes 240.
    gtk_window_move(GTK_WINDOW(window), static_cast<int>(std::lround(at.x / s)), static_cast<int>(std::lround(at.y / s)));
    // Showing a toplevel also realizes it, so its X window exists before the attach below.
    gtk_widget_show(window);

    AppHandle app;
    app.current_config = [config = o.config] { return config; };
    app.fullscreen_yield_active = std::make_shared<std::atomic<bool>>(false);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // GLib runs this handler from the main loop, not in signal context, so a signal that arrives
    // during set-up is held until the loop starts and then ends it.
    const guint term = g_unix_signal_add(SIGTERM, on_stop, loop);
    const guint interrupt = g_unix_signal_add(SIGINT, on_stop, loop);

    if (auto attached = platform.native.attach_native_bar_window("bar", app); !attached) {
      std::fprintf(stderr, "plivor-dev dock: %s\n", attached.error().full_text().c_str());
      // Falls through instead of returning, so the sources, the loop and the window are still
      // cleaned up.
      status = 1;
    } else {
      // A failed shape is reported but doesn't end the run or change the exit code.
      if (auto shaped = platform.shaping.apply_input_shape("bar", o.rects); !shaped)
        std::fprintf(stderr, "plivor-dev dock: %s\n", shaped.error().full_text().c_str());
      (void)platform.levels.schedule_window_level_update("bar", choose_window_level(o.config, false));
      std::optional<AppBarDock> dock;
      // A strip is passed just for the reserve behavior; with float or autohide the dock stays
      // empty.
      if (o.config.layout.behavior == config::LayoutBehavior::reserve) dock = AppBarDock{o.edge, o.dock};
      (void)platform.native.schedule_appbar_update("bar", dock, at);
      g_main_loop_run(loop);
      if (auto released = platform.native.release_native_platform_state(); !released) {
        std::fprintf(stderr, "plivor-dev dock: %s\n", released.error().full_text().c_str());
        status = 1;
      }
    }
    // Both sources hold the raw loop pointer, so they go before the loop is released.
    g_source_remove(term);
    g_source_remove(interrupt);
    g_main_loop_unref(loop);
    gtk_widget_destroy(window);
  }
  logging::set_override(nullptr);
  return status;
}

}  // namespace

