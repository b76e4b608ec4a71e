// GTK 3 and WebKitGTK 4.1 implementation of the desktop host.
#include "app/host/desktop_host.hpp"

#include "app/context/asset_protocol.hpp"
#include "app/host/bridge_script.hpp"
#include "app/host/gtk/web_view_settings.hpp"
#include "app/host/log.hpp"
#include "app/host/main_thread.hpp"

#include <gtk/gtk.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <webkit2/webkit2.h>

#include <map>
#include <set>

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

std::string random_secret() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no randomness for the page secret");
  static constexpr char hex[] = "0123456789abcdef";
  std::string s;
  for (unsigned char b : bytes) {
    s += hex[b >> 4];
    s += hex[b & 15];
  }
  return s;
}

bool same_secret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string body,
                    const std::vector<std::pair<std::string, std::string>>& headers) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(h, name.c_str(), value.c_str());
  soup_message_headers_append(h, "Access-Control-Allow-Origin", std::string(app_origin).c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

struct HostWindow {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::string secret;
  std::set<std::string> listening;
  bool concealed = false;
};

struct DesktopHost::Impl {
  HostConfig config;
  context::AssetScope asset_scope;
  WebKitWebContext* web_context = nullptr;
  GMainLoop* loop = nullptr;
  std::map<std::string, std::unique_ptr<HostWindow>> windows;  // main thread only
  mutable std::mutex labels_mutex;
  std::set<std::string> labels;  // mirror for has_window() from any thread

  HostWindow* find(const std::string& label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  // ---- serving ----
  static void serve_app(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "/";
    if (path.empty()) path = "/";
    std::vector<std::string> fallbacks;
    const auto& assets = self->config.context->assets;
    auto asset = assets.serve(path, self->config.context->csp, &fallbacks);
    for (const auto& f : fallbacks) host_log(LogLevel::debug, "app origin: no " + f + ", falling back");
    if (!asset) {
      if (!assets.built())
        host_log(LogLevel::warn, "the front end was not built into this program (no shell/dist at build time)");
      finish_request(request, 404, "text/plain", "not found: " + path, {});
      return;
    }
    std::vector<std::pair<std::string, std::string>> headers;
    if (asset->csp) headers.emplace_back("Content-Security-Policy", *asset->csp);
    finish_request(request, 200, asset->content_type, std::move(asset->bytes), headers);
  }

  static void serve_asset_file(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* raw = webkit_uri_scheme_request_get_path(request);
    std::string path = context::percent_decode(raw ? raw : "");
    std::string range;
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request))
      if (const char* r = soup_message_headers_get_one(h, "Range")) range = r;
    auto response = context::serve_asset(self->asset_scope, path, range);
    std::string type = "application/octet-stream";
    std::vector<std::pair<std::string, std::string>> headers;
    for (auto& [k, v] : response.headers) {
      if (k == "Content-Type") type = v;
      else headers.emplace_back(k, v);
    }
    finish_request(request, response.status, type, std::move(response.body), headers);
  }

  // ---- bridge ----
  struct MessageContext {
    Impl* impl;
    std::string label;
  };

  static void reply(WebKitScriptMessageReply* reply, JSCContext* js, const json& answer) {
    JSCValue* value = jsc_value_new_string(js, dump(answer).c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* message_reply,
                             gpointer data) {
    auto* ctx = static_cast<MessageContext*>(data);
    Impl* self = ctx->impl;
    webkit_script_message_reply_ref(message_reply);
    JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    auto refuse = [&](const std::string& text) { reply(message_reply, js, json{{"error", text}}); };

    HostWindow* window = self->find(ctx->label);
    if (!window) {
      refuse("window " + ctx->label + " is closing");
      return TRUE;
    }
    json message;
    if (jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      message = json::parse(text, nullptr, false);
      g_free(text);
    }
    if (!message.is_object() || !message.contains("secret") || !message["secret"].is_string() ||
        !message.contains("cmd") || !message["cmd"].is_string()) {
      refuse("malformed command message");
      return TRUE;
    }
    const std::string cmd = message["cmd"].get<std::string>();
    // Only the window's own application page may call: the secret proves the caller runs the
    // injected top-frame script, the URI that the top frame is the application origin.
    const char* uri = webkit_web_view_get_uri(window->view);
    const bool local = same_secret(message["secret"].get<std::string>(), window->secret) && uri &&
                       std::string_view(uri).starts_with(std::string(app_origin) + "/");
    auto allowed = context::CommandGrant::check(cmd, ctx->label,
                                                local ? context::CallOrigin::local : context::CallOrigin::remote);
    if (!allowed) {
      host_log(LogLevel::debug, allowed.error());
      refuse(allowed.error());
      return TRUE;
    }
    json args = message.contains("args") ? message["args"] : json::object();
    if (cmd.starts_with("plugin:")) {
      auto result = self->host_operation(*window, cmd, args);
      if (result) reply(message_reply, js, json{{"ok", *result}});
      else refuse(result.error());
      return TRUE;
    }
    if (!self->config.dispatcher) {
      refuse("command " + cmd + " not found");
      return TRUE;
    }
    auto work = [self, cmd, args = std::move(args), label = ctx->label, message_reply, js] {
      static const StateRegistry empty;
      CommandCall call{label, self->config.state ? *self->config.state : empty};
      CommandResult result = self->config.dispatcher->dispatch(cmd, args, call);
      json answer = result ? json{{"ok", *result}} : json{{"error", result.error()}};
      if (on_main_thread()) reply(message_reply, js, answer);
      else post_to_main([message_reply, js, answer] { reply(message_reply, js, answer); });
    };
    if (self->config.command_executor) self->config.command_executor(std::move(work));
    else work();
    return TRUE;
  }

  std::expected<json, std::string> host_operation(HostWindow& window, const std::string& cmd, const json& args) {
    auto text = [&](const char* key) -> std::expected<std::string, std::string> {
      if (!args.is_object() || !args.contains(key) || !args[key].is_string())
        return std::unexpected(cmd + ": missing field `" + key + "`");
      return args[key].get<std::string>();
    };
    json payload = args.is_object() && args.contains("payload") ? args["payload"] : json();
    if (cmd == "plugin:event|listen" || cmd == "plugin:event|unlisten") {
      auto event = text("event");
      if (!event) return std::unexpected(event.error());
      if (cmd.ends_with("|listen")) window.listening.insert(*event);
      else window.listening.erase(*event);
      return json();
    }
    if (cmd == "plugin:event|emit") {
      auto event = text("event");
      if (!event) return std::unexpected(event.error());
      deliver_all(*event, payload);
      return json();
    }
    if (cmd == "plugin:event|emit_to") {
      auto event = text("event");
      auto target = text("target");
      if (!event) return std::unexpected(event.error());
      if (!target) return std::unexpected(target.error());
      if (HostWindow* w = find(*target)) deliver(*w, *event, payload);
      return json();
    }
    if (cmd == "plugin:window|set_size") {
      if (!args.is_object() || !args.contains("width") || !args["width"].is_number() || !args.contains("height") ||
          !args["height"].is_number())
        return std::unexpected(cmd + ": width and height are required numbers");
      int w = args["width"].get<int>(), h = args["height"].get<int>();
      if (w <= 0 || h <= 0) return std::unexpected(cmd + ": the size must be positive");
      gtk_window_resize(GTK_WINDOW(window.window), w, h);
      return json();
    }
    if (cmd == "plugin:window|start_dragging" || cmd == "plugin:window|start_resize_dragging") {
      GdkDisplay* display = gtk_widget_get_display(window.window);
      GdkSeat* seat = gdk_display_get_default_seat(display);
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      if (!pointer) return std::unexpected(cmd + ": no pointer");
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      if (cmd.ends_with("|start_dragging"))
        gtk_window_begin_move_drag(GTK_WINDOW(window.window), 1, x, y, GDK_CURRENT_TIME);
      else
        gtk_window_begin_resize_drag(GTK_WINDOW(window.window), GDK_WINDOW_EDGE_SOUTH_EAST, 1, x, y, GDK_CURRENT_TIME);
      return json();
    }
    return std::unexpected("command " + cmd + " not found");
  }

  void deliver(HostWindow& window, const std::string& event, const json& payload) {
    if (!window.listening.contains(event)) return;
    std::string script = event_delivery_script(event, dump(payload));
    webkit_web_view_evaluate_javascript(window.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  void deliver_all(const std::string& event, const json& payload) {
    for (auto& [_, w] : windows) deliver(*w, event, payload);
  }

  // ---- windows ----
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* ctx = static_cast<MessageContext*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
      // A new document starts without listeners.
      if (HostWindow* w = ctx->impl->find(ctx->label)) w->listening.clear();
    }
    if (event == WEBKIT_LOAD_FINISHED && ctx->impl->config.on_page_loaded) ctx->impl->config.on_page_loaded(ctx->label);
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto* ctx = static_cast<MessageContext*>(data);
    host_log(LogLevel::warn, "window " + ctx->label + ": cannot load " + (uri ? uri : "") + ": " +
                                 (error ? error->message : "unknown error"));
    return FALSE;
  }

  static void on_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* ctx = static_cast<MessageContext*>(data);
    host_log(LogLevel::error, "window " + ctx->label + ": the web process ended (" +
                                  (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory or stopped") + ")");
  }

  static void free_context(gpointer data, GClosure*) { delete static_cast<MessageContext*>(data); }

  std::expected<void, std::string> create_impl(const WindowOptions& o) {
    if (!context::window_from_label(o.label)) return std::unexpected("unknown window label `" + o.label + "`");
    if (windows.contains(o.label)) return std::unexpected("window `" + o.label + "` already exists");
    auto w = std::make_unique<HostWindow>();
    w->label = o.label;
    w->secret = random_secret();

    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* gw = GTK_WINDOW(w->window);
    gtk_window_set_title(gw, o.title.c_str());
    gtk_window_set_role(gw, o.label.c_str());  // how the platform layer and X tools find a surface
    gtk_window_set_decorated(gw, o.decorations);
    gtk_window_set_keep_above(gw, o.always_on_top);
    gtk_window_set_skip_taskbar_hint(gw, o.skip_taskbar);
    gtk_window_set_skip_pager_hint(gw, o.skip_taskbar);
    gtk_window_set_resizable(gw, o.resizable);
    gtk_window_set_default_size(gw, o.width, o.height);
    // The web view asks for a minimum of its own; the window's size is ours to decide.
    gtk_widget_set_size_request(w->window, o.width, o.height);
    gtk_window_move(gw, o.x, o.y);
    if (const auto& icon = config.context->window_icon) {
      // The context outlives every window, so the pixbuf may borrow its pixels.
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(icon->pixels.data()),
                                                   GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
                                                   static_cast<int>(icon->height), static_cast<int>(icon->width * 4),
                                                   nullptr, nullptr);
      gtk_window_set_icon(gw, pixbuf);
      g_object_unref(pixbuf);
    }
    if (o.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(w->window);
      if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(w->window, rgba);
      gtk_widget_set_app_paintable(w->window, TRUE);
    }

    w->content = webkit_user_content_manager_new();
    std::string script = bridge_script(o.label, w->secret);
    const char* allow[] = {"plivor://localhost/*", nullptr};
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(w->content, user_script);
    webkit_user_script_unref(user_script);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        w->content, std::string(bridge_handler_name).c_str(), nullptr);
    g_signal_connect_data(w->content, "script-message-with-reply-received::plivor", G_CALLBACK(on_message),
                          new MessageContext{this, o.label}, free_context, GConnectFlags{});

    // Later windows share the first window's web process.
    WebKitWebView* related = windows.empty() ? nullptr : windows.begin()->second->view;
    w->view = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                     "user-content-manager", w->content, nullptr))
                      : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                                     "user-content-manager", w->content, nullptr));
    apply_web_view_settings(w->view, config.software_rendering);
    if (o.transparent) {
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(w->view, &clear);
    }
    g_signal_connect_data(w->view, "load-changed", G_CALLBACK(on_load_changed), new MessageContext{this, o.label},
                          free_context, GConnectFlags{});
    g_signal_connect_data(w->view, "load-failed", G_CALLBACK(on_load_failed), new MessageContext{this, o.label},
                          free_context, GConnectFlags{});
    g_signal_connect_data(w->view, "web-process-terminated", G_CALLBACK(on_process_gone),
                          new MessageContext{this, o.label}, free_context, GConnectFlags{});
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    gtk_widget_show(GTK_WIDGET(w->view));
    gtk_widget_realize(w->window);
    std::string url = std::string(app_origin) + "/" + (o.url.starts_with("/") ? o.url.substr(1) : o.url);
    webkit_web_view_load_uri(w->view, url.c_str());
    if (o.visible) gtk_widget_show(w->window);
    {
      std::lock_guard lock(labels_mutex);
      labels.insert(o.label);
    }
    windows.emplace(o.label, std::move(w));
    return {};
  }

  void set_concealed(HostWindow& w, bool concealed) {
    if (w.concealed == concealed) return;
    w.concealed = concealed;
    gtk_widget_set_opacity(w.window, concealed ? 0.0 : 1.0);
    if (GdkWindow* gdk = gtk_widget_get_window(w.window)) {
      if (concealed) {
        cairo_region_t* empty = cairo_region_create();
        gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
        cairo_region_destroy(empty);
      } else {
        gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
      }
    }
  }

  void close_impl(const std::string& label) {
    auto it = windows.find(label);
    if (it == windows.end()) return;
    std::unique_ptr<HostWindow> w = std::move(it->second);
    windows.erase(it);
    {
      std::lock_guard lock(labels_mutex);
      labels.erase(label);
    }
    webkit_user_content_manager_unregister_script_message_handler(w->content,
                                                                  std::string(bridge_handler_name).c_str());
    gtk_widget_destroy(w->window);
    g_object_unref(w->content);
  }
};

DesktopHost::DesktopHost(HostConfig config) : impl_(std::make_unique<Impl>()) {
  if (!config.context) throw std::invalid_argument("the desktop host needs the application context");
  mark_main_thread();
  impl_->config = std::move(config);
  impl_->asset_scope = context::AssetScope::for_home(impl_->config.home);
  prepare_web_rendering(impl_->config.software_rendering);
  impl_->web_context = webkit_web_context_new();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl_->web_context);
  for (const char* scheme : {"plivor", "asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(impl_->web_context, "plivor", &Impl::serve_app, impl_.get(), nullptr);
  webkit_web_context_register_uri_scheme(impl_->web_context, "asset", &Impl::serve_asset_file, impl_.get(), nullptr);
  impl_->loop = g_main_loop_new(nullptr, FALSE);
  if (!impl_->config.context->assets.built())
    host_log(LogLevel::warn, "the front end was not built into this program; the windows stay empty");
}

DesktopHost::~DesktopHost() {
  std::vector<std::string> labels;
  for (const auto& [label, _] : impl_->windows) labels.push_back(label);
  for (const auto& label : labels) impl_->close_impl(label);
  g_object_unref(impl_->web_context);
  g_main_loop_unref(impl_->loop);
}

void DesktopHost::run() { g_main_loop_run(impl_->loop); }
void DesktopHost::quit() {
  GMainLoop* loop = impl_->loop;
  post_to_main([loop] { g_main_loop_quit(loop); });
}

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

namespace {
template <class F>
void on_window(DesktopHost::Impl* impl, const std::string& label, F f) {
  auto run = [impl, label, f] {
    if (HostWindow* w = impl->find(label)) f(*w);
  };
  if (on_main_thread()) run();
  else post_to_main(run);
}
}  // namespace

void DesktopHost::show(const std::string& label) {
  on_window(impl_.get(), label, [impl = impl_.get()](HostWindow& w) {
    gtk_widget_show(w.window);
    impl->set_concealed(w, false);
  });
}
void DesktopHost::hide(const std::string& label) {
  on_window(impl_.get(), label, [](HostWindow& w) { gtk_widget_hide(w.window); });
}
void DesktopHost::conceal(const std::string& label) {
  on_window(impl_.get(), label, [impl = impl_.get()](HostWindow& w) {
    gtk_widget_show(w.window);
    impl->set_concealed(w, true);
  });
}
void DesktopHost::move(const std::string& label, int x, int y) {
  on_window(impl_.get(), label, [x, y](HostWindow& w) { gtk_window_move(GTK_WINDOW(w.window), x, y); });
}
void DesktopHost::resize(const std::string& label, int width, int height) {
  if (width <= 0 || height <= 0) return;
  on_window(impl_.get(), label, [width, height](HostWindow& w) {
    gtk_widget_set_size_request(w.window, width, height);
    gtk_window_resize(GTK_WINDOW(w.window), width, height);
  });
}
void DesktopHost::close(const std::string& label) {
  Impl* impl = impl_.get();
  if (on_main_thread()) impl->close_impl(label);
  else post_to_main([impl, label] { impl->close_impl(label); });
}

void DesktopHost::emit(const std::string& event, const json& payload) {
  Impl* impl = impl_.get();
  auto run = [impl, event, payload] { impl->deliver_all(event, payload); };
  if (on_main_thread()) run();
  else post_to_main(run);
}

void DesktopHost::emit_to(const std::string& label, const std::string& event, const json& payload) {
  on_window(impl_.get(), label, [impl = impl_.get(), event, payload](HostWindow& w) { impl->deliver(w, event, payload); });
}

namespace {
struct SnapshotJob {
  std::function<void(std::expected<Png, std::string>)> done;
};

cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

void snapshot_ready(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<SnapshotJob> job(static_cast<SnapshotJob*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!surface) {
    std::string text = error ? error->message : "snapshot failed";
    if (error) g_error_free(error);
    job->done(std::unexpected(text));
    return;
  }
  Png png;
  cairo_status_t status = cairo_surface_write_to_png_stream(surface, append_png, &png);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) job->done(std::unexpected(std::string(cairo_status_to_string(status))));
  else job->done(std::move(png));
}
}  // namespace

void DesktopHost::snapshot(const std::string& label, std::function<void(std::expected<Png, std::string>)> done) {
  Impl* impl = impl_.get();
  auto run = [impl, label, done = std::move(done)]() mutable {
    HostWindow* w = impl->find(label);
    if (!w) {
      done(std::unexpected("no window `" + label + "`"));
      return;
    }
    webkit_web_view_get_snapshot(w->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 snapshot_ready, new SnapshotJob{std::move(done)});
  };
  if (on_main_thread()) run();
  else post_to_main(std::move(run));
}

}  // namespace plivor::app::host
