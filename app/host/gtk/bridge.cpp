// The command bridge: messages from the injected script, checked against the window's secret,
// origin and grant, answered by the host's own operations or the dispatcher; events to pages.
#include "app/host/gtk/host_impl.hpp"

#include "app/host/bridge_script.hpp"
#include "app/host/host_operations.hpp"
#include "app/host/log.hpp"
#include "app/host/main_thread.hpp"
#include "plivor/version.hpp"

#include <openssl/crypto.h>

#include <chrono>
#include <future>

namespace plivor::app::host {

using nlohmann::json;

// Invalid UTF-8 in a string is replaced by U+FFFD; the library's default handler would throw
// instead.
template <class J>
std::string dump(const J& value) {
  return value.dump(-1, ' ', false, J::error_handler_t::replace);
}
// The template's body is in this source file, so other files can link only to the instantiations
// listed here.
template std::string dump(const json&);
template std::string dump(const nlohmann::ordered_json&);

namespace {

// The lengths are compared first because CRYPTO_memcmp reads the same count from both buffers. Its
// running time does not depend on where the contents differ.
bool same_secret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Answers the page with JSON text and then gives up the references on the reply and the context
// that on_message took. It must therefore run exactly once per message, and neither pointer may be
// used afterwards.
template <class J>
void reply(WebKitScriptMessageReply* reply, JSCContext* js, const J& answer) {
  JSCValue* value = jsc_value_new_string(js, dump(answer).c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(reply);
  g_object_unref(js);
}

// GLib calls this when the signal connection's closure goes away, which ends the life of the
// WindowRef made in connect_for_window.
void free_ref(gpointer data, GClosure*) { delete static_cast<WindowRef*>(data); }

// The window manager takes a drag only with the press that began it: its button, place and time.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  // Double and triple clicks arrive through the same signal with other event types; they leave the
  // recorded press as it was.
  if (HostWindow* w = ref->impl->find(ref->label); w && event->type == GDK_BUTTON_PRESS) {
    w->press_button = event->button;
    w->press_time = event->time;
    w->press_root_x = static_cast<int>(event->x_root);
    w->press_root_y = static_cast<int>(event->y_root);
  }
  // FALSE lets the press travel on to the web view, so the page still sees it.
  return FALSE;
}

GdkWindowEdge gdk_edge(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::north_west: return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeEdge::north: return GDK_WINDOW_EDGE_NORTH;
    case ResizeEdge::north_east: return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeEdge::west: return GDK_WINDOW_EDGE_WEST;
    case ResizeEdge::east: return GDK_WINDOW_EDGE_EAST;
    case ResizeEdge::south_west: return GDK_WINDOW_EDGE_SOUTH_WEST;
    case ResizeEdge::south: return GDK_WINDOW_EDGE_SOUTH;
    case ResizeEdge::south_east: return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

}  // namespace

// Each connection gets its own WindowRef, owned by the closure. It carries the label rather than a
// window pointer, so a callback looks the window up and notices when it is gone; the Impl must
// outlive the connection.
void connect_for_window(gpointer instance, const char* signal, GCallback callback, DesktopHost::Impl* impl,
                        const std::string& label) {
  g_signal_connect_data(instance, signal, callback, new WindowRef{impl, label}, free_ref, GConnectFlags{});
}

std::span<const std::string> DesktopHost::Impl::unavailable_fonts() {
  // Fontconfig answers in milliseconds from its caches; a judgement still running this long after
  // the toolkit started (caches being built) is not worth holding a window for.
  constexpr auto bound = std::chrono::milliseconds(50);
  // An invalid future may not be waited on, hence the order of the tests. An empty answer means
  // that no font is reported as unavailable. Otherwise the span points into the vector held by the
  // shared future, so it stays usable as long as the configuration keeps that future.
  if (!config.unavailable_fonts.valid() || config.unavailable_fonts.wait_for(bound) != std::future_status::ready) return {};
  return config.unavailable_fonts.get();
}

void DesktopHost::Impl::attach_bridge(HostWindow& w) {
  std::string script = bridge_script(w.label, w.secret, w.delivery_key, unavailable_fonts());
  // WebKit's pattern ignores the port; the script itself also checks the exact origin.
  const char* allow[] = {"plivor://localhost/*", nullptr};
  // Injected at document start, the script runs before the page's own scripts, and only in the top
  // frame, so nested frames never receive the secret and the delivery key.
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(w.content, user_script);
  // The content manager holds its own reference to the script, so the one from its creation is
  // dropped here.
  webkit_user_script_unref(user_script);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      w.content, std::string(bridge_handler_name).c_str(), nullptr);
  // The part after the two colons must equal bridge_handler_name; if only one of them changes,
  // messages no longer reach on_message.
  connect_for_window(w.content, "script-message-with-reply-received::plivor", G_CALLBACK(on_message), this, w.label);
}

// The press recorded by this connection is what host_operation later hands to the window manager
// when the page asks for a drag.
void DesktopHost::Impl::attach_drag_presses(HostWindow& w) {
  connect_for_window(w.view, "button-press-event", G_CALLBACK(on_button_press), this, w.label);
}

// Only the message handler is removed here; the injected script and the signal connection stay
// with the content manager.
void DesktopHost::Impl::detach_bridge(HostWindow& w) {
  webkit_user_content_manager_unregister_script_message_handler(w.content, std::string(bridge_handler_name).c_str());
}

// Handles one message from the page: parse, check the shape, establish the origin, ask the grant,
// then route by name. Each path ends in one reply, and TRUE tells WebKit that the message was
// taken even when that reply comes later.
gboolean DesktopHost::Impl::on_message(WebKitUserContentManager*, JSCValue* value,
                                       WebKitScriptMessageReply* message_reply, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  Impl* self = ref->impl;
  // A command may be answered after this function has returned, so the reply and the context are
  // both kept alive by references that reply() releases.
  webkit_script_message_reply_ref(message_reply);
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  // WebKit shares one script context for messages and drops it after each quiet second, to build
  // a new JavaScriptCore machine for the next message. Held here, it is built once per process.
  static JSCContext* kept = JSC_CONTEXT(g_object_ref(js));
  (void)kept;
  auto refuse = [&](const std::string& text) { reply(message_reply, js, json{{"error", text}}); };

  HostWindow* window = self->find(ref->label);
  if (!window) {
    refuse("window " + ref->label + " is closing");
    return TRUE;
  }
  json message;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    // With exceptions turned off, bad JSON yields a discarded value. Like the null left by a
    // message that is not a string, it fails the object test below.
    message = json::parse(text, nullptr, false);
    g_free(text);
  }
  // The types are tested here because get<std::string>() throws on any other type, and an
  // exception must not pass through WebKit's C code.
  if (!message.is_object() || !message.contains("secret") || !message["secret"].is_string() ||
      !message.contains("cmd") || !message["cmd"].is_string()) {
    refuse("malformed command message");
    return TRUE;
  }
  const std::string cmd = message["cmd"].get<std::string>();
  // Only the window's own application page may call: the secret proves the caller runs the
  // injected top-frame script, the URI that the top frame is exactly the application origin.
  const char* uri = webkit_web_view_get_uri(window->view);
  // The address can be null while the view has no page, so it is tested before is_app_origin_url
  // reads it.
  const bool local = same_secret(message["secret"].get<std::string>(), window->secret) && uri && is_app_origin_url(uri);
  // A wrong secret or address does not refuse the call at this point; it marks the call as remote,
  // and the grant decides with the command and the window label.
  auto allowed =
      context::CommandGrant::check(cmd, ref->label, local ? context::CallOrigin::local : context::CallOrigin::remote);
  if (!allowed) {
    host_log(LogLevel::debug, "window " + ref->label + ": " + allowed.error());
    refuse(allowed.error());
    return TRUE;
  }
  // A message without arguments is treated as having an empty object, so handlers need not expect
  // null for that case.
  json args = message.contains("args") ? message["args"] : json::object();
  // Names with this prefix are the host's own and never reach the dispatcher. They run at once on
  // this thread, which is why the window can be passed by reference.
  if (cmd.starts_with("plugin:")) {
    auto result = self->host_operation(*window, cmd, args);
    if (result) reply(message_reply, js, json{{"ok", *result}});
    else refuse(result.error());
    return TRUE;
  }
  // Every call gets one answer: one the dispatcher does not handle is answered "not found".
  Invocation call{cmd, ref->label, std::move(args), false, self->config.state,
                  [message_reply, js](CommandResult result) {
                    // The ordered type keeps the members of the handler's answer in the order they
                    // were written, through to the JSON text.
                    nlohmann::ordered_json answer;
                    if (result) answer["ok"] = std::move(*result);
                    else answer["error"] = result.error();
                    // WebKit and JavaScriptCore objects are touched on the main thread only, so a
                    // command that finished elsewhere posts its answer there.
                    if (on_main_thread()) reply(message_reply, js, answer);
                    else post_to_main([message_reply, js, answer] { reply(message_reply, js, answer); });
                  }};
  // False means that the reply slot was not used, so refusing here is still the only answer. After
  // true the references may already be released, since without an executor the command has run
  // inline.
  if (!self->config.dispatcher || !self->config.dispatcher->invoke(call, self->config.command_executor))
    refuse("Command " + cmd + " not found");
  return TRUE;
}

// Carries out one host command for the calling window. A JSON null marks success without a result,
// which the page receives as {"ok":null}; errors come back as text for on_message to wrap.
std::expected<json, std::string> DesktopHost::Impl::host_operation(HostWindow& window, const std::string& cmd,
                                                                   const json& args) {
  // Pages may listen for events with the host's prefix but not emit them, so the prefix is refused
  // only when emitting.
  auto event_name = [&](bool emitting) -> std::expected<std::string, std::string> {
    auto event = decode_text(args, "event", cmd);
    if (!event) return event;
    if (!valid_event_name(*event))
      return std::unexpected(invalid_args("event", cmd,
                                          "an event name is 1 to 128 letters, digits and `-`, `/`, `:`, `_`"));
    if (emitting && event->starts_with(host_event_prefix))
      return std::unexpected(invalid_args("event", cmd, "events named " + std::string(host_event_prefix) +
                                                            "... come from the host only"));
    return event;
  };
  // A missing payload stays null and is delivered to listeners as null.
  const json payload = args.is_object() && args.contains("payload") ? args["payload"] : json();
  if (cmd == "plugin:event|listen" || cmd == "plugin:event|unlisten") {
    auto event = event_name(false);
    if (!event) return std::unexpected(event.error());
    // The bar in the suffix matters: "plugin:event|unlisten" also ends with "listen", but not with
    // "|listen".
    if (cmd.ends_with("|listen")) window.listening.insert(*event);
    else window.listening.erase(*event);
    return json();
  }
  if (cmd == "plugin:event|emit") {
    auto event = event_name(true);
    if (!event) return std::unexpected(event.error());
    // The calling window is included, so a page that listens for the event also receives its own
    // emission.
    deliver_all(*event, dump(payload));
    return json();
  }
  if (cmd == "plugin:event|emit_to") {
    auto target = decode_text(args, "target", cmd);
    if (!target) return std::unexpected(target.error());
    auto event = event_name(true);
    if (!event) return std::unexpected(event.error());
    // An unknown target is no error: the caller gets the same null answer, and nothing is
    // delivered.
    if (HostWindow* w = find(*target)) deliver(*w, *event, dump(payload), *target);
    return json();
  }
  if (cmd == "plugin:app|version") return json(std::string(plivor::version_text));
  if (cmd == "plugin:window|set_size") {
    auto size = decode_window_size(args, cmd);
    if (!size) return std::unexpected(size.error());
    const WindowSize floor = settings_size_floor(*size);
    // The size the window was created with is its size request; only the floor may hold it.
    gtk_widget_set_size_request(window.window, min_settings_size.width, min_settings_size.height);
    gtk_window_resize(GTK_WINDOW(window.window), floor.width, floor.height);
    return json();
  }
  if (cmd == "plugin:window|start_dragging" || cmd == "plugin:window|start_resize_dragging") {
    const bool resize = cmd.ends_with("|start_resize_dragging");
    // Stays empty for a move; whether it is set decides below which kind of drag begins.
    std::optional<ResizeEdge> edge;
    if (resize) {
      auto decoded = decode_resize_edge(args, cmd);
      if (!decoded) return std::unexpected(decoded.error());
      edge = *decoded;
    }
    auto button = decode_button(args, cmd);
    if (!button) return std::unexpected(button.error());
    int x = window.press_root_x, y = window.press_root_y;
    guint32 time = window.press_time;
    // Example: the page names button 1 and the last recorded press was button 1 at (500, 300), so
    // that place and its time are used. Had the last press been button 3, the pointer's current
    // place and GDK_CURRENT_TIME would be used instead.
    if (window.press_button != *button) {
      // No press of that button reached the view: the pointer's place, now.
      GdkDisplay* display = gtk_widget_get_display(window.window);
      GdkSeat* seat = gdk_display_get_default_seat(display);
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      if (!pointer) return std::unexpected(cmd + ": no pointer");
      gdk_device_get_position(pointer, nullptr, &x, &y);
      time = GDK_CURRENT_TIME;
    }
    if (edge) {
      // The size request is lowered before the drag starts, as for set_size; otherwise the user
      // could not shrink the window below the size it was created with.
      gtk_widget_set_size_request(window.window, min_settings_size.width, min_settings_size.height);
      gtk_window_begin_resize_drag(GTK_WINDOW(window.window), gdk_edge(*edge), static_cast<gint>(*button), x, y, time);
    } else {
      gtk_window_begin_move_drag(GTK_WINDOW(window.window), static_cast<gint>(*button), x, y, time);
    }
    return json();
  }
  return std::unexpected("Command " + cmd + " not found");
}

// The payload must already be valid JSON text, because it is placed in the script unquoted: the
// event "saved" with {"n":1} becomes a call whose last arguments are "saved", {"n":1}, null when
// no window is addressed.
void DesktopHost::Impl::deliver(HostWindow& window, const std::string& event, const std::string& payload,
                                const std::optional<std::string>& addressed_to) {
  // A window that has not registered for the event costs no script run.
  if (!window.listening.contains(event)) return;
  std::string script = event_delivery_script(window.delivery_key, event, payload, addressed_to);
  // No callback is given, so the script is handed over without waiting and its outcome is not
  // reported.
  webkit_web_view_evaluate_javascript(window.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void DesktopHost::Impl::deliver_all(const std::string& event, const std::string& payload) {
  // The payload is serialised before this loop and shared by each window; only the delivery key
  // differs from script to script.
  for (auto& [_, w] : windows) deliver(*w, event, payload, std::nullopt);
}

namespace {

// A window's web view as a channel delivery sees it; the window may have gone since the send.
class HostChannelView final : public ChannelWebView {
 public:
  HostChannelView(DesktopHost::Impl& impl, std::string label) : impl_(impl), label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  std::string callback_runner() const override {
    HostWindow* w = impl_.find(label_);
    return channel_callback_runner(w ? w->delivery_key : std::string());
  }
  std::expected<void, std::string> evaluate(const std::string& script) override {
    // Looked up anew on each call instead of being stored, so a window closed in the meantime
    // gives an error rather than a dangling pointer.
    HostWindow* w = impl_.find(label_);
    if (!w || !w->view) return std::unexpected("the web view of window `" + label_ + "` is gone");
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return {};
  }

 private:
  DesktopHost::Impl& impl_;
  std::string label_;
};

}  // namespace

void DesktopHost::send_channel(const std::string& label, std::uint32_t callback_id, std::size_t index,
                               ChannelBody body) {
  Impl* impl = impl_.get();
  // The message body moves into the closure because the work may run after the caller has
  // returned. The Impl is held by a bare pointer and must still exist by then.
  auto run = [impl, label, callback_id, index, body = std::move(body)] {
    if (!impl->config.channel_delivery) {
      host_log(LogLevel::debug, "no channel delivery is installed; a message for window " + label + " was dropped");
      return;
    }
    // The view lives only for this one call, so a delivery must not keep the reference it is
    // given.
    HostChannelView view(*impl, label);
    // The result is ignored: a message the delivery did not handle is not sent by another route.
    impl->config.channel_delivery(view, callback_id, index, body);
  };
  // On the main thread the message goes out at once, so it can overtake messages that other
  // threads have posted but that have not run yet.
  if (on_main_thread()) run();
  else post_to_main(run);
}

}  // namespace plivor::app::host
