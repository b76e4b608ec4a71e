// plivor-dev web-shot: loads a page in one web view set up like the program's windows, waits for
// its fonts and two frames, prints the value of an expression as JSON and writes what the view
// shows as PNG. Needs a display (xvfb-run in tests).
#include "app/host/gtk/leak_suppressions.hpp"
#include "app/host/gtk/web_view_settings.hpp"
#include "command.hpp"
#include "core/files/atomic_write.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace {

// Declared ahead because `command` below takes its address, while the definition further down
// needs `command` for its usage error.
int run(std::span<const std::string_view> args);

const plivor::dev::Command command{
    "web-shot", "<url> <png> [--size <w>x<h>] [--eval <js>]",
    "load a page in a web view like the windows', print the expression's JSON value and write a PNG of the view",
    &run};
PLIVOR_DEV_COMMAND(command);

// One limit for the whole wait: loading, fonts, the expression and the snapshot share these 20
// seconds.
constexpr guint timeout_seconds = 20;
constexpr int max_side = 8192;

struct Options {
  std::string url;
  std::filesystem::path png;
  int width = 800;
  int height = 600;
  std::optional<std::string> expression;  // printed only when given
};

// Lives on the stack of `run`, and every callback gets its address as user data. So `run` has to
// disconnect the handlers and let cancelled calls report before it returns.
struct Shot {
  Options options;
  GMainLoop* loop = nullptr;
  WebKitWebView* view = nullptr;
  GCancellable* cancel = nullptr;  // what is still pending when the run ends
  // Zero once the timeout has fired, so `run` knows whether a source is left to remove.
  guint timer = 0;
  bool committed = false;  // the page's own load got as far as its first bytes
  // Set at the first finished load, so a page that navigates again does not start a second
  // evaluation.
  bool started = false;
  std::optional<std::string> error;  // set once; the run then ends with exit 1
  std::string value;                 // the expression's JSON text
  bool done = false;
};

// The first outcome wins. `done` is set before the cancel, so calls that then report a
// cancellation error come back here and change nothing.
void finish(Shot& shot, std::optional<std::string> error) {
  if (shot.done) return;
  shot.done = true;
  g_cancellable_cancel(shot.cancel);
  shot.error = std::move(error);
  g_main_loop_quit(shot.loop);
}

// The whole text must be a number from 1 to `max_side`: "800px" stops at the p and is refused, as
// are "0", "8193" and a value too large for an int.
std::optional<int> parse_side(std::string_view text) {
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < 1 || v > max_side) return std::nullopt;
  return v;
}

// Splits at the first x, so "800x600" gives 800 and 600, while "1x2x3" leaves "2x3" as the height
// and fails. The options change only when both sides are valid.
bool parse_size(std::string_view text, Options& o) {
  auto x = text.find('x');
  if (x == std::string_view::npos) return false;
  auto w = parse_side(text.substr(0, x));
  auto h = parse_side(text.substr(x + 1));
  if (!w || !h) return false;
  o.width = *w;
  o.height = *h;
  return true;
}

// A path to an existing file stands for its file URL; anything else goes to WebKit as written.
std::string page_uri(const std::string& target) {
  if (target.find("://") != std::string::npos || target.starts_with("about:")) return target;
  std::error_code ec;
  // The error code form keeps an unreadable path from throwing; it then counts as no file.
  if (!std::filesystem::is_regular_file(target, ec)) return target;
  std::filesystem::path absolute = std::filesystem::absolute(target, ec);
  gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : target;
  g_free(uri);
  return out;
}

// Cairo hands over the encoded image in pieces, so each one is appended to the string behind
// `closure`.
cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Last step of a successful run: encodes the surface, writes the file and ends the loop. The
// surface belongs to this function and is released right after encoding, whatever the status.
void snapshot_ready(GObject* source, GAsyncResult* result, gpointer data) {
  auto& shot = *static_cast<Shot*>(data);
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!surface) {
    std::string text = error ? error->message : "no snapshot";
    if (error) g_error_free(error);
    finish(shot, "snapshot failed: " + text);
    return;
  }
  // Encoded in memory first, so a failed encoding never touches the target file.
  std::string png;
  cairo_status_t status = cairo_surface_write_to_png_stream(surface, append_png, &png);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    finish(shot, std::string("cannot encode the PNG: ") + cairo_status_to_string(status));
    return;
  }
  if (auto written = plivor::files::write_atomic(shot.options.png, png); !written) {
    finish(shot, "cannot write " + shot.options.png.string() + ": " + written.error().message());
    return;
  }
  finish(shot, std::nullopt);
}

void evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  auto& shot = *static_cast<Shot*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    std::string text = error ? error->message : "no value";
    if (error) g_error_free(error);
    finish(shot, "the expression failed: " + text);
    return;
  }
  // The value can arrive after the run has already ended, for instance by timeout. It is then only
  // released, and no snapshot is started on a view about to be destroyed.
  if (shot.done) {
    g_object_unref(value);
    return;
  }
  // The page function returns the text made by JSON.stringify, so the plain string conversion
  // already yields JSON.
  gchar* text = jsc_value_to_string(value);
  shot.value = text ? text : "null";
  g_free(text);
  g_object_unref(value);
  // Taken only after the expression has settled, so the image includes what it changed on the
  // page. Only the visible region is captured, not the full length of the page.
  webkit_web_view_get_snapshot(shot.view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, shot.cancel,
                               snapshot_ready, &shot);
}

// The expression is code the caller asked to run; it becomes the body of the page-side function.
std::string page_function(const std::string& expression) {
  // The expression stands on lines of its own, so a trailing // comment in it cannot swallow the
  // closing bracket. Two nested animation frames let one frame pass before going on, and the
  // second wait shows changes the expression made. The interval of 1 << 30 ms is about 12 days,
  // far beyond the timeout, so it only keeps the promise referenced. JSON.stringify gives
  // undefined for a function, hence the final fallback to 'null'.
  return "const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));\n"
         "await document.fonts.ready;\n"
         "await frames();\n"
         "const pending = (\n" +
         expression +
         "\n);\n"
         // A promise nobody holds would be collected, and the call would fail instead of timing out.
         "const hold = setInterval(() => pending, 1 << 30);\n"
         "let value;\n"
         "try { value = await pending; } finally { clearInterval(hold); }\n"
         "await frames();\n"
         "return JSON.stringify(value === undefined ? null : value) ?? 'null';\n";
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& shot = *static_cast<Shot*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    // A refused load commits an empty page in its place.
    const gchar* uri = webkit_web_view_get_uri(view);
    // An https address that ends up at about:blank counts as refused, but a caller who asked for
    // an about: page gets it accepted.
    shot.committed = shot.options.url.starts_with("about:") || (uri && std::string_view(uri) != "about:blank");
  }
  // A failed load also reports finished after its failure signal; `done` stops it from being
  // evaluated.
  if (event != WEBKIT_LOAD_FINISHED || shot.done || shot.started) return;
  shot.started = true;
  // WebKit ends some refused loads (blocked ports, for one) without a failure signal.
  if (!shot.committed) {
    finish(shot, "cannot load " + shot.options.url + ": the load was refused");
    return;
  }
  if (WebKitWebResource* main = webkit_web_view_get_main_resource(view)) {
    WebKitURIResponse* response = webkit_web_resource_get_response(main);
    // Loads without an HTTP status, such as file URLs, give 0 and pass the check below.
    guint status = response ? webkit_uri_response_get_status_code(response) : 0;
    if (status >= 400) {
      finish(shot, "cannot load " + shot.options.url + ": HTTP status " + std::to_string(status));
      return;
    }
  }
  // Without an expression the body evaluates null, so the waits for fonts and frames still happen
  // before the snapshot.
  std::string body = page_function(shot.options.expression.value_or("null"));
  webkit_web_view_call_async_javascript_function(view, body.c_str(), static_cast<gssize>(body.size()), nullptr,
                                                 nullptr, nullptr, shot.cancel, evaluated, &shot);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto& shot = *static_cast<Shot*>(data);
  finish(shot, std::string("cannot load ") + (uri ? uri : shot.options.url.c_str()) + ": " +
                   (error ? error->message : "load failed"));
  // TRUE marks the failure as handled, which keeps WebKit from loading its own error page.
  return TRUE;
}

// Ends the run at once with a clear reason instead of leaving it to the timeout.
void on_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  finish(*static_cast<Shot*>(data), "the web process ended");
}

gboolean on_timeout(gpointer data) {
  auto& shot = *static_cast<Shot*>(data);
  // Returning G_SOURCE_REMOVE destroys the source, so its id is cleared to keep `run` from
  // removing it again.
  shot.timer = 0;
  finish(shot, "no result after " + std::to_string(timeout_seconds) + " s");
  return G_SOURCE_REMOVE;
}

int fail(const std::string& text) {
  std::fprintf(stderr, "error: %s\n", text.c_str());
  return 1;
}

int run(std::span<const std::string_view> args) {
  Options o;
  std::vector<std::string_view> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // An option given last without its value fails this test and falls through to the usage error.
    if (args[i] == "--size" && i + 1 < args.size()) {
      if (!parse_size(args[++i], o)) return fail("--size wants <width>x<height>, each 1 to 8192 pixels");
    } else if (args[i] == "--eval" && i + 1 < args.size()) {
      o.expression = std::string(args[++i]);
    } else if (args[i].starts_with("--")) {
      return plivor::dev::usage_error(command);
    } else {
      positional.push_back(args[i]);
    }
  }
  // An empty expression would leave empty brackets in the page function, a syntax error, so it is
  // refused here.
  if (positional.size() != 2 || (o.expression && o.expression->empty())) return plivor::dev::usage_error(command);
  o.url = page_uri(std::string(positional[0]));
  o.png = std::string(positional[1]);

  if (!gtk_init_check(nullptr, nullptr)) return fail("no display to open a web view on (run it under xvfb-run)");
  // A screenshot tool on a virtual display: always the software path, as the windows take it there.
  plivor::app::host::prepare_web_rendering(true);

  Shot shot;
  shot.options = std::move(o);
  shot.loop = g_main_loop_new(nullptr, FALSE);
  shot.cancel = g_cancellable_new();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), shot.options.width, shot.options.height);
  gtk_widget_set_size_request(window, shot.options.width, shot.options.height);
  // GTK sizes a window that cannot be resized by its size request, not its default size, which is
  // why both are set above.
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  shot.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  plivor::app::host::apply_web_view_settings(shot.view, true);
  g_signal_connect(shot.view, "load-changed", G_CALLBACK(on_load_changed), &shot);
  g_signal_connect(shot.view, "load-failed", G_CALLBACK(on_load_failed), &shot);
  g_signal_connect(shot.view, "web-process-terminated", G_CALLBACK(on_process_gone), &shot);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shot.view));
  gtk_widget_show_all(window);
  // Started before the load, so a server that never answers is covered too.
  shot.timer = g_timeout_add_seconds(timeout_seconds, on_timeout, &shot);
  webkit_web_view_load_uri(shot.view, shot.options.url.c_str());
  g_main_loop_run(shot.loop);

  if (shot.timer) g_source_remove(shot.timer);
  // Disconnected before the window goes, so tearing down the view cannot call handlers with
  // `shot`.
  g_signal_handlers_disconnect_by_data(shot.view, &shot);
  gtk_widget_destroy(window);
  // Cancelled calls still report once; let them, so nothing is left holding `shot`.
  for (int i = 0; i < 64 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
  g_object_unref(shot.cancel);
  g_main_loop_unref(shot.loop);
  if (shot.error) return fail(*shot.error);
  // Only the value goes to standard output; errors go to standard error, so a caller can parse the
  // output directly.
  if (shot.options.expression) std::printf("%s\n", shot.value.c_str());
  return 0;
}

}  // namespace

// LeakSanitizer finds this hook by its exact name, so it needs C linkage and must stay outside the
// unnamed namespace. In a build without the sanitizer nothing calls it.
extern "C" const char* __lsan_default_suppressions() { return plivor::app::host::toolkit_leak_suppressions; }
