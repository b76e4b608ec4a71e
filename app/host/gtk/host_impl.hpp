// The GTK and WebKitGTK side of DesktopHost, shared by its files: serving.cpp (the application
// origin and the asset protocol), bridge.cpp (commands, host operations, events), windows.cpp
// (creating, showing, closing, navigation policy, file drops) and snapshots.cpp.
// Main thread only, unless a member says otherwise.
#pragma once

#include "app/context/asset_protocol.hpp"
#include "app/host/desktop_host.hpp"
#include "app/host/heap_trim.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <functional>
#include <span>
#include <string>

namespace plivor::app::host {

struct HostWindow {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::string secret;        // proves a command message comes from the injected bridge
  std::string delivery_key;  // proves an event delivery comes from the host
  std::set<std::string> listening;
  bool concealed = false;
  std::optional<std::uint32_t> fill;  // painted under the page (transparent windows)
  // Run once the window has painted next (the newest only), and the clock it listens to.
  std::function<void()> after_paint;
  GdkFrameClock* painting_clock = nullptr;
  // The mark that paint waits for, and the wait's end.
  std::optional<DesktopHost::PaintMark> awaited_mark;
  guint mark_deadline = 0;
  // Once the page marks its frames: where, the mark of the picture last shown and a copy of that
  // picture, and since when a newer frame has been held back for its message.
  std::optional<std::pair<int, int>> mark_at;
  std::uint32_t shown_mark = 0;
  cairo_surface_t* shown_picture = nullptr;
  gint64 held_since = 0;
  bool holding_display = false;  // from the paint that writes a region to its end
  std::string pending_url;  // the page a load_on_show window loads at its first show
  // A window with a minimum size (settings) can be made smaller by its user down to it.
  int min_width = 0, min_height = 0;
  // Until the host's own page has committed, the one top-level document it may load.
  bool page_expected = true;
  // A file drag over the web view: entered, position (logical pixels), waiting for its data.
  bool dragging = false;
  bool drop_pending = false;
  guint pending_leave = 0;
  double drag_x = 0, drag_y = 0;
  // The last mouse press on the web view: a window drag the page asks for starts from it.
  guint press_button = 0;
  guint32 press_time = GDK_CURRENT_TIME;
  int press_root_x = 0, press_root_y = 0;
};

// What a signal handler needs to find its window again; the window may be gone by then.
struct WindowRef {
  DesktopHost::Impl* impl;
  std::string label;
};

// Compact JSON text, invalid UTF-8 replaced; for json and ordered_json (bridge.cpp).
template <class J>
std::string dump(const J& value);

struct DesktopHost::Impl {
  HostConfig config;
  context::AssetScope asset_scope;
  WebKitWebContext* web_context = nullptr;
  WebKitWebView* warm_view = nullptr;  // starts the web process before the first window
  GMainLoop* loop = nullptr;
  // The messages that carried the windows' start are freed once the pages are up.
  HeapTrim heap_trim{2000, &trim_c_heap};
  std::map<std::string, std::unique_ptr<HostWindow>> windows;
  mutable std::mutex labels_mutex;
  std::set<std::string> labels;  // mirror for has_window() from any thread
  std::atomic<bool> exit_asked{false};
  std::atomic<int> exit_code{0};
  std::atomic<bool> restart{false};

  HostWindow* find(const std::string& label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  // serving.cpp
  void register_schemes();
  static void serve_app(WebKitURISchemeRequest* request, gpointer data);
  static void serve_asset_file(WebKitURISchemeRequest* request, gpointer data);

  // bridge.cpp
  void attach_bridge(HostWindow& w);
  // The judged names once they are known; none while the judgement is late or absent.
  std::span<const std::string> unavailable_fonts();
  // Once the view exists: remembers each press, which window drags start from.
  void attach_drag_presses(HostWindow& w);
  void detach_bridge(HostWindow& w);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data);
  std::expected<nlohmann::json, std::string> host_operation(HostWindow& window, const std::string& cmd,
                                                            const nlohmann::json& args);
  // An event for one window's listeners; `addressed_to` is the label it was sent to, or none.
  // The payload is the JSON text, serialised once by the sender.
  void deliver(HostWindow& window, const std::string& event, const std::string& payload,
               const std::optional<std::string>& addressed_to);
  void deliver_all(const std::string& event, const std::string& payload);

  // windows.cpp
  std::expected<void, std::string> create_impl(const WindowOptions& options);
  void close_impl(const std::string& label);
  void release_warm_view();
  // Takes the window out of the host's tables; its widget is the caller's to destroy.
  std::unique_ptr<HostWindow> forget(const std::string& label);
  void attach_window_events(HostWindow& w);
  void window_event(WindowEvent& event);
  void set_concealed(HostWindow& w, bool concealed);
  void attach_navigation_policy(HostWindow& w);
  void attach_file_drops(HostWindow& w);
  void attach_provider_identity(HostWindow& w);  // provider_identity.cpp
};

// The window's waiting after_paint runs now (and its mark's wait ends).
void run_after_paint(HostWindow& w);
void end_mark_wait(HostWindow& w);

// g_signal_connect_data with a WindowRef freed with the handler.
void connect_for_window(gpointer instance, const char* signal, GCallback callback, DesktopHost::Impl* impl,
                        const std::string& label);

}  // namespace plivor::app::host
