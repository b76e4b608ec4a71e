// GTK 3 and WebKitGTK implementation of the desktop host: construction and the public methods,
// each handed to the main thread. The work is in serving.cpp, bridge.cpp, windows.cpp and
// snapshots.cpp.
#include "app/host/gtk/host_impl.hpp"

#include <gdk/gdkx.h>

#include "app/host/gtk/web_view_settings.hpp"
#include "app/host/log.hpp"
#include "app/host/main_thread.hpp"
#include "app/host/restart.hpp"
#include "app/host/web_extension/extension_data.hpp"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

namespace plivor::app::host {

using nlohmann::json;

WindowOptions WindowOptions::from_entry(const context::WindowEntry& entry) {
  WindowOptions o;
  o.label = entry.label;
  o.url = entry.url;
  o.title = entry.title;
  o.width = static_cast<int>(entry.width);
  o.height = static_cast<int>(entry.height);
  o.transparent = entry.transparent;
  o.decorations = entry.decorations;
  o.always_on_top = entry.always_on_top;
  o.skip_taskbar = entry.skip_taskbar;
  o.resizable = entry.resizable;
  o.visible = entry.visible;
  return o;
}

namespace {

void load_pending_page(HostWindow& w) {
  if (w.pending_url.empty()) return;
  const std::string url = std::exchange(w.pending_url, {});
  webkit_web_view_load_uri(w.view, url.c_str());
}

template <class F>
void on_window(DesktopHost::Impl* impl, const std::string& label, F f) {
  auto run = [impl, label, f] {
    if (HostWindow* w = impl->find(label)) f(*w);
  };
  if (on_main_thread()) run();
  else post_to_main(run);
}

// Ends the web engine's processes before the program goes: on their own they linger for seconds
// after the program has exited. TERM, then KILL after a deadline. They are not reaped here, so
// the toolkit's own child watches keep their statuses.
void end_web_processes() {
  using clock = std::chrono::steady_clock;
  std::vector<pid_t> left = web_engine_children(true);
  if (left.empty()) return;
  for (pid_t pid : left) ::kill(pid, SIGTERM);
  for (int sent : {SIGTERM, SIGKILL}) {
    const auto deadline = clock::now() + std::chrono::milliseconds(sent == SIGTERM ? 1500 : 1000);
    while (!(left = web_engine_children(true)).empty() && clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (left.empty()) return;
    if (sent == SIGTERM) {
      host_log(LogLevel::warn, "web engine processes ignored TERM at exit; killing them");
      for (pid_t pid : left) ::kill(pid, SIGKILL);
    }
  }
  host_log(LogLevel::error, "web engine processes are still running after KILL at exit");
}

}  // namespace

DesktopHost::DesktopHost(HostConfig config) : impl_(std::make_unique<Impl>()) {
  if (!config.context) throw std::invalid_argument("the desktop host needs the application context");
  mark_main_thread();
  impl_->config = std::move(config);
  impl_->asset_scope = context::AssetScope::for_home(impl_->config.home);
  prepare_web_environment(impl_->config.software_rendering);
  keep_freed_engine_pages();
  impl_->web_context = webkit_web_context_new();
  // Before the first web process starts: each one loads the extensions when it does.
  if (!impl_->config.web_extensions.empty()) {
    webkit_web_context_set_web_extensions_directory(impl_->web_context, impl_->config.web_extensions.c_str());
    GVariantDict data;
    g_variant_dict_init(&data, nullptr);
    g_variant_dict_insert(&data, web_extension::software_rendering_key, "b", impl_->config.software_rendering);
    webkit_web_context_set_web_extensions_initialization_user_data(impl_->web_context, g_variant_dict_end(&data));
  }
  impl_->register_schemes();
  // The web process takes a good part of a start to come up; it starts now, while the program
  // sets up, for the first window's page to find it ready. The view that starts it goes once a
  // page of the program is in the process.
  impl_->warm_view = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->web_context, nullptr)));
  webkit_web_view_load_uri(impl_->warm_view, "about:blank");
  impl_->loop = g_main_loop_new(nullptr, FALSE);
  if (!impl_->config.context->assets.built())
    host_log(LogLevel::warn, "the front end was not built into this program; the windows stay empty");
}

DesktopHost::~DesktopHost() {
  // The program's handlers may hold what is already gone; the last windows close unannounced.
  impl_->config.on_window_event = nullptr;
  std::vector<std::string> labels;
  for (const auto& [label, _] : impl_->windows) labels.push_back(label);
  for (const auto& label : labels) impl_->close_impl(label);
  impl_->release_warm_view();
  g_object_unref(impl_->web_context);
  g_main_loop_unref(impl_->loop);
  end_web_processes();
}

int DesktopHost::run() {
  g_main_loop_run(impl_->loop);
  if (impl_->config.on_run_event) impl_->config.on_run_event(RunEvent::exit);
  return impl_->exit_code.load();
}

void DesktopHost::exit(int code) {
  if (!impl_->exit_asked.exchange(true)) impl_->exit_code = code;
  GMainLoop* loop = impl_->loop;
  post_to_main([loop] { g_main_loop_quit(loop); });
}

void DesktopHost::restart() {
  impl_->restart = true;
  exit(0);
}

bool DesktopHost::restart_requested() const { return impl_->restart.load(); }

std::expected<void, std::string> DesktopHost::create_window(const WindowOptions& options) {
  std::expected<void, std::string> result;
  run_on_main([&] {
    try {
      result = impl_->create_impl(options);
    } catch (const std::exception& e) {
      result = std::unexpected(std::string("window `") + options.label + "`: " + e.what());
    }
  });
  return result;
}

bool DesktopHost::has_window(const std::string& label) const {
  std::lock_guard lock(impl_->labels_mutex);
  return impl_->labels.contains(label);
}

void DesktopHost::show(const std::string& label) {
  on_window(impl_.get(), label, [impl = impl_.get()](HostWindow& w) {
    gtk_widget_show(w.window);
    impl->set_concealed(w, false);
    // The map request leaves now, not when the main loop next runs: at start the window manager
    // maps the bar while the other windows are still being built.
    gdk_display_flush(gtk_widget_get_display(w.window));
    load_pending_page(w);
  });
}
void DesktopHost::hide(const std::string& label) {
  on_window(impl_.get(), label, [](HostWindow& w) { gtk_widget_hide(w.window); });
}
void DesktopHost::conceal(const std::string& label) {
  on_window(impl_.get(), label, [impl = impl_.get()](HostWindow& w) {
    gtk_widget_show(w.window);
    impl->set_concealed(w, true);
    load_pending_page(w);
  });
}
void DesktopHost::load_page(const std::string& label) {
  on_window(impl_.get(), label, [](HostWindow& w) { load_pending_page(w); });
}
void DesktopHost::set_title(const std::string& label, const std::string& title) {
  on_window(impl_.get(), label, [title](HostWindow& w) { gtk_window_set_title(GTK_WINDOW(w.window), title.c_str()); });
}
void DesktopHost::set_fill(const std::string& label, std::optional<std::uint32_t> rgb) {
  on_window(impl_.get(), label, [rgb](HostWindow& w) {
    if (w.fill == rgb) return;
    w.fill = rgb;
    gtk_widget_queue_draw(w.window);
  });
}
void end_mark_wait(HostWindow& w) {
  if (w.mark_deadline) g_source_remove(w.mark_deadline);
  w.mark_deadline = 0;
  w.awaited_mark.reset();
}
void run_after_paint(HostWindow& w) {
  end_mark_wait(w);
  if (w.after_paint) std::exchange(w.after_paint, nullptr)();
}
namespace {
void on_after_paint(GdkFrameClock*, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  HostWindow* w = ref->impl->find(ref->label);
  if (w && std::exchange(w->holding_display, false)) {
    GdkDisplay* display = gtk_widget_get_display(w->window);
    gdk_x11_display_ungrab(display);
    gdk_display_flush(display);
  }
  // A paint that waits for the page's frame runs from the paint that draws it (windows.cpp).
  if (!w || !w->after_paint || w->awaited_mark) return;
  run_after_paint(*w);
}
// Once the page marks its frames every paint draws the whole window: each reads the mark and
// keeps its picture, and the one that shows a new frame writes the new region with it (a part
// of the window it did not draw would show nothing once the region reaches over it).
void on_before_paint(GdkFrameClock*, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  HostWindow* w = ref->impl->find(ref->label);
  if (w && w->mark_at) gtk_widget_queue_draw(w->window);
}
gboolean on_mark_deadline(gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  if (HostWindow* w = ref->impl->find(ref->label)) {
    w->mark_deadline = 0;
    // A page that stopped drawing (hidden, busy) keeps nothing waiting.
    run_after_paint(*w);
  }
  return G_SOURCE_REMOVE;
}
}  // namespace
void DesktopHost::after_next_paint(const std::string& label, std::function<void()> then, std::optional<PaintMark> mark) {
  HostWindow* w = impl_->find(label);
  GdkFrameClock* clock = w && gtk_widget_get_mapped(w->window) ? gtk_widget_get_frame_clock(w->window) : nullptr;
  if (!clock) {
    if (w) end_mark_wait(*w);
    then();
    return;
  }
  w->after_paint = std::move(then);
  end_mark_wait(*w);
  w->awaited_mark = mark;
  if (mark) {
    w->mark_at = std::pair{mark->x, mark->y};
    w->mark_deadline = g_timeout_add_full(G_PRIORITY_DEFAULT, 300, on_mark_deadline, new WindowRef{impl_.get(), label},
                                          [](gpointer p) { delete static_cast<WindowRef*>(p); });
  }
  // A window realized again has a clock of its own.
  if (w->painting_clock != clock) {
    w->painting_clock = clock;
    connect_for_window(clock, "after-paint", G_CALLBACK(on_after_paint), impl_.get(), label);
    connect_for_window(clock, "before-paint", G_CALLBACK(on_before_paint), impl_.get(), label);
  }
  gtk_widget_queue_draw(w->window);
}
void DesktopHost::move(const std::string& label, int x, int y) {
  on_window(impl_.get(), label, [x, y](HostWindow& w) { gtk_window_move(GTK_WINDOW(w.window), x, y); });
}
void DesktopHost::resize(const std::string& label, int width, int height) {
  if (width <= 0 || height <= 0) return;
  on_window(impl_.get(), label, [width, height](HostWindow& w) {
    if (w.min_width > 0 || w.min_height > 0) gtk_widget_set_size_request(w.window, w.min_width, w.min_height);
    else gtk_widget_set_size_request(w.window, width, height);
    gtk_window_resize(GTK_WINDOW(w.window), width, height);
    // A shown window's move reaches the window manager at once, its new size only at the next
    // layout; the manager would then judge the new place by the old size (and pull a window that
    // was tall off the screen's edge). Sending the size now puts it ahead of a move that follows.
    gtk_container_check_resize(GTK_CONTAINER(w.window));
  });
}
void DesktopHost::close(const std::string& label) {
  Impl* impl = impl_.get();
  if (on_main_thread()) impl->close_impl(label);
  else post_to_main([impl, label] { impl->close_impl(label); });
}

void DesktopHost::emit(const std::string& event, const json& payload) { emit_text(event, dump(payload)); }
void DesktopHost::emit_ordered(const std::string& event, const nlohmann::ordered_json& payload) {
  emit_text(event, dump(payload));
}
void DesktopHost::emit_to(const std::string& label, const std::string& event, const json& payload) {
  emit_text_to(label, event, dump(payload));
}
void DesktopHost::emit_ordered_to(const std::string& label, const std::string& event,
                                  const nlohmann::ordered_json& payload) {
  emit_text_to(label, event, dump(payload));
}

void DesktopHost::emit_text(const std::string& event, std::string payload) {
  Impl* impl = impl_.get();
  auto run = [impl, event, payload = std::move(payload)] { impl->deliver_all(event, payload); };
  if (on_main_thread()) run();
  else post_to_main(run);
}

void DesktopHost::emit_text_to(const std::string& label, const std::string& event, std::string payload) {
  on_window(impl_.get(), label, [impl = impl_.get(), event, payload = std::move(payload), label](HostWindow& w) {
    impl->deliver(w, event, payload, label);
  });
}

}  // namespace plivor::app::host
