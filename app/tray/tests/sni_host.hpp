// The other side of the tray's bus: a StatusNotifierWatcher of our own and the calls a panel
// makes on an item and its menu. For the tray's tests and the probe program; main thread, with
// the default main context pumped while a call waits.
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace plivor::app::tray {

using namespace std::chrono_literals;

// Tests `done` before the first iteration, so a condition that already holds returns true without
// dispatching anything. A condition that cannot come true turns the call into a plain timed pump,
// which is how `~Watcher` uses it. The deadline is looked at between iterations, so one slow
// callback can overrun `limit`.
template <class F>
bool pump_until(F done, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // FALSE forbids blocking: with no source ready, a blocking iteration could sleep past the
    // deadline. The short sleep after it keeps the loop from spinning at full speed.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(500);
  }
  return true;
}

// Opens a connection of its own instead of the shared one from g_bus_get_sync, so that the host
// has its own unique name and reaches the tray as a separate peer even inside one process. The
// caller owns the returned reference.
inline GDBusConnection* new_connection() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  // The message-bus flag makes GDBus say Hello to the daemon, which is what gives this connection
  // a unique name.
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  EXPECT_NE(c, nullptr);
  return c;
}

// A call from another peer, answered by the tray on this thread's main loop.
inline GVariant* call(GDBusConnection* c, const std::string& dest, const char* path, const char* iface, const char* method,
               GVariant* params) {
  struct Result {
    GVariant* reply = nullptr;
    bool done = false;
  } result;
  // Asynchronous on purpose: when the tray runs on this same thread, a synchronous call would
  // block the loop that has to dispatch the tray's answer. The wait below pumps that loop instead.
  g_dbus_connection_call(
      c, dest.c_str(), path, iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      +[](GObject* source, GAsyncResult* res, gpointer data) {
        auto* r = static_cast<Result*>(data);
        GError* error = nullptr;
        // The reply belongs to whoever called `call` and must be unreferenced there. An error
        // leaves it null and marks the running test as failed, so callers check for null before
        // they unpack.
        r->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
        if (error) {
          ADD_FAILURE() << error->message;
          g_error_free(error);
        }
        r->done = true;
      },
      &result);
  EXPECT_TRUE(pump_until([&] { return result.done; }));
  return result.reply;
}

// Get answers with the value boxed as "(v)". The box is removed here, and the inner value comes
// back with a reference the caller must drop, or as null when the call failed.
inline GVariant* property(GDBusConnection* c, const std::string& dest, const char* name) {
  GVariant* reply = call(c, dest, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

// The menu as "label|type|toggle-type|toggle-state|enabled" rows, and the ids by label.
struct Layout {
  // Entries without a label still make a row: a separator reads "|separator||-2|on".
  std::vector<std::string> rows;
  // Entries with the same label share one key and the last one wins, so all separators end up
  // under the empty label. Look up entries with a distinct label.
  std::map<std::string, int> ids;
};

// Asks for the layout from parent 0, the root, with depth -1 for all levels and an empty name list
// for all properties. Of the answer, the root's direct children are turned into rows. A failed
// call gives an empty Layout.
inline Layout menu_layout(GDBusConnection* c, const std::string& dest) {
  Layout out;
  GVariant* reply = call(c, dest, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  if (!reply) return out;
  guint revision = 0;
  GVariant* root = nullptr;
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
  // A node is (id, properties, children), so index 2 is the child array. Each child in it is
  // wrapped in a variant of its own and has to be unboxed before its fields can be read.
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get_child(child, 0, "i", &id);
    props = g_variant_get_child_value(child, 1);
    const char *label = "", *type = "", *toggle = "";
    // g_variant_lookup leaves its target alone when a key is absent, so these initial values show
    // up in the row for properties the menu did not send. -2 therefore marks an entry without a
    // toggle state, apart from 0 for unchecked and 1 for checked.
    gint32 state = -2;
    gboolean enabled = TRUE;
    g_variant_lookup(props, "label", "&s", &label);
    g_variant_lookup(props, "type", "&s", &type);
    g_variant_lookup(props, "toggle-type", "&s", &toggle);
    g_variant_lookup(props, "toggle-state", "i", &state);
    g_variant_lookup(props, "enabled", "b", &enabled);
    // `label`, `type` and `toggle` point into `props`, so the row and the id key have to be built
    // before `props` is released.
    out.rows.push_back(std::string(label) + "|" + type + "|" + toggle + "|" + std::to_string(state) + "|" +
                       (enabled ? "on" : "off"));
    out.ids[label] = id;
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(reply);
  return out;
}

// Returns once the Event call is answered or has failed. What the click sets off in the program
// may come later, so a caller pumps until it sees the effect.
inline void click(GDBusConnection* c, const std::string& dest, int id) {
  GVariant* reply = call(c, dest, "/MenuBar", "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
  if (reply) g_variant_unref(reply);
}

// A StatusNotifierWatcher of our own: it records every registration.
class Watcher {
 public:
  // Returns with the name already owned, so a tray built afterwards finds a watcher on the bus.
  // `this` is handed to the callbacks, so the object has to stay at its address while it is
  // registered.
  Watcher() : bus_(new_connection()) {
    GError* error = nullptr;
    node_ = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.kde.StatusNotifierWatcher'><method name='RegisterStatusNotifierItem'>"
        "<arg name='service' type='s' direction='in'/></method></interface></node>",
        &error);
    static const GDBusInterfaceVTable vtable{
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
            GDBusMethodInvocation* invocation, gpointer data) {
          // "&s" borrows the text from `params`, and emplace_back copies it into a string that
          // outlives the call.
          const char* service = nullptr;
          g_variant_get(params, "(&s)", &service);
          static_cast<Watcher*>(data)->registered.emplace_back(service);
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr, nullptr, {}};
    // The object is exported before the name is requested: an item may register the moment the
    // name appears, and the method has to be there to answer.
    object_ = g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", node_->interfaces[0], &vtable, this,
                                                nullptr, &error);
    owner_ = g_bus_own_name_on_connection(bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                          +[](GDBusConnection*, const gchar*, gpointer d) { static_cast<Watcher*>(d)->owned = true; },
                                          nullptr, this, nullptr);
    EXPECT_TRUE(pump_until([&] { return owned; }));
  }
  // Takes things down in reverse, name first, so that items see the watcher go. The closing pump
  // runs its full 100 ms because its condition is constantly false; callbacks left queued by the
  // shutdown get to run here instead of in the next test.
  ~Watcher() {
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(bus_, object_);
    g_dbus_node_info_unref(node_);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    pump_until([] { return false; }, 100ms);
  }
  // Borrowed: the connection is closed and released with the Watcher.
  GDBusConnection* bus() const { return bus_; }
  // Service names in order of arrival, duplicates kept, so comparing with a one-element list also
  // catches a second registration.
  std::vector<std::string> registered;
  bool owned = false;

 private:
  GDBusConnection* bus_;
  GDBusNodeInfo* node_ = nullptr;
  guint object_ = 0;
  guint owner_ = 0;
};

}  // namespace plivor::app::tray
