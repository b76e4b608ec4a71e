#include "app/tray/status_notifier.hpp"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <atomic>
#include <map>

#include "core/logging/log.hpp"

namespace plivor::app::tray {

namespace {

constexpr const char* item_interface = "org.kde.StatusNotifierItem";

constexpr const char* introspection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// ARGB32 in network byte order, as the item's pixmaps are sent.
GVariant* pixmap_variant(const TrayIcon& icon) {
  std::string argb(icon.rgba.size(), '\0');
  for (std::size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
    argb[i] = icon.rgba[i + 3];
    argb[i + 1] = icon.rgba[i];
    argb[i + 2] = icon.rgba[i + 1];
    argb[i + 3] = icon.rgba[i + 2];
  }
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  g_variant_builder_add(&builder, "(ii@ay)", static_cast<gint32>(icon.width), static_cast<gint32>(icon.height), bytes);
  return g_variant_builder_end(&builder);
}

GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

std::atomic<int> item_counter{0};

}  // namespace

bool watcher_present(GDBusConnection* bus) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", watcher_name),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  if (reply == nullptr) {
    g_error_free(error);
    return false;
  }
  gboolean has = FALSE;
  g_variant_get(reply, "(b)", &has);
  g_variant_unref(reply);
  return has;
}

struct StatusNotifier::Impl {
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint registration = 0;
  guint owner = 0;
  guint watch = 0;
  bool name_owned = false;
  bool watcher = false;
  std::string bus_name;
  TrayIcon icon;
  std::string tooltip;
  StatusNotifierHandlers handlers;
  ActivateClassifier classifier{double_click_time_us()};
  DbusmenuServer* server = nullptr;
  DbusmenuMenuitem* root = nullptr;
  DbusmenuMenuitem* check_item = nullptr;
  std::map<DbusmenuMenuitem*, std::string> ids;
  GCancellable* cancellable = g_cancellable_new();

  ~Impl() {
    g_cancellable_cancel(cancellable);
    if (watch != 0) g_bus_unwatch_name(watch);
    if (owner != 0) g_bus_unown_name(owner);
    if (registration != 0) g_dbus_connection_unregister_object(bus, registration);
    if (server != nullptr) g_object_unref(server);
    if (root != nullptr) g_object_unref(root);
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (bus != nullptr) g_object_unref(bus);
    g_object_unref(cancellable);
  }

  // Registers with the watcher once both our name and a watcher exist; again for every watcher.
  void register_with_watcher() {
    if (!name_owned || !watcher) return;
    g_dbus_connection_call(bus, watcher_name, "/StatusNotifierWatcher", watcher_name, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, cancellable,
                           &Impl::on_registered, nullptr);
  }

  static void on_registered(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply != nullptr) {
      g_variant_unref(reply);
      return;
    }
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      logging::warn(log_target, "the status notifier watcher refused the tray icon", {{"error", error->message}});
    }
    g_error_free(error);
  }

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                        GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const std::string_view name = method;
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (name == "Activate") {
      for (IconEvent e : self->classifier.classify(g_get_monotonic_time())) {
        if (self->handlers.on_icon) self->handlers.on_icon(e);
      }
    } else if (name == "ContextMenu") {
      gint32 x = 0, y = 0;
      g_variant_get(params, "(ii)", &x, &y);
      if (self->handlers.on_context_menu) self->handlers.on_context_menu(x, y);
    } else if (name == "SecondaryActivate") {
      if (self->handlers.on_icon) self->handlers.on_icon(IconEvent::other);
    }
  }

  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                               GError** error, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const std::string_view name = property;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id" || name == "Title") return g_variant_new_string("plivor");
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return pixmap_variant(self->icon);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return empty_pixmaps();
    if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
        name == "AttentionMovieName")
      return g_variant_new_string("");
    if (name == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), self->tooltip.c_str(), "");
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "Menu") return g_variant_new_object_path(menu_path);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  static void on_item_activated(DbusmenuMenuitem* item, guint, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto it = self->ids.find(item);
    if (it != self->ids.end() && self->handlers.on_menu) self->handlers.on_menu(it->second);
  }
};

std::expected<std::unique_ptr<StatusNotifier>, std::string> StatusNotifier::create(
    GDBusConnection* bus, const std::vector<MenuEntry>& menu, platform::autostart::CheckItemState check,
    const TrayIcon& icon, std::string tooltip, StatusNotifierHandlers handlers) {
  std::unique_ptr<StatusNotifier> out(new StatusNotifier());
  out->impl_ = std::make_unique<Impl>();
  Impl& impl = *out->impl_;
  impl.bus = G_DBUS_CONNECTION(g_object_ref(bus));
  impl.icon = icon;
  impl.tooltip = std::move(tooltip);
  impl.handlers = std::move(handlers);

  GError* error = nullptr;
  impl.node = g_dbus_node_info_new_for_xml(introspection, &error);
  if (impl.node == nullptr) {
    std::string text = error->message;
    g_error_free(error);
    return std::unexpected(text);
  }
  static const GDBusInterfaceVTable vtable{&Impl::on_method, &Impl::on_property, nullptr, {}};
  impl.registration = g_dbus_connection_register_object(bus, item_path, impl.node->interfaces[0], &vtable, &impl,
                                                        nullptr, &error);
  if (impl.registration == 0) {
    std::string text = error->message;
    g_error_free(error);
    return std::unexpected(text);
  }

  impl.root = dbusmenu_menuitem_new_with_id(0);
  int next_id = 1;
  for (const auto& entry : menu) {
    DbusmenuMenuitem* item = dbusmenu_menuitem_new_with_id(next_id++);
    if (entry.kind == MenuEntry::Kind::separator) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    } else {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.label.c_str());
      impl.ids.emplace(item, entry.id);
      g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(&Impl::on_item_activated), &impl);
    }
    if (entry.kind == MenuEntry::Kind::check) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
      impl.check_item = item;
    }
    dbusmenu_menuitem_child_append(impl.root, item);
    g_object_unref(item);
  }
  out->set_check(check);
  // The server exports on the session bus of the process, the one `bus` is.
  impl.server = dbusmenu_server_new(menu_path);
  dbusmenu_server_set_root(impl.server, impl.root);

  impl.bus_name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++item_counter);
  out->bus_name_ = impl.bus_name;
  impl.owner = g_bus_own_name_on_connection(
      bus, impl.bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->name_owned = true;
        self->register_with_watcher();
      },
      +[](GDBusConnection*, const gchar*, gpointer data) { static_cast<Impl*>(data)->name_owned = false; }, &impl,
      nullptr);
  impl.watch = g_bus_watch_name_on_connection(
      bus, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->watcher = true;
        self->register_with_watcher();
        if (self->handlers.on_watcher) self->handlers.on_watcher(true);
      },
      +[](GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const bool was = std::exchange(self->watcher, false);
        if (was && self->handlers.on_watcher) self->handlers.on_watcher(false);
      },
      &impl, nullptr);
  return out;
}

StatusNotifier::~StatusNotifier() = default;

void StatusNotifier::set_check(platform::autostart::CheckItemState state) {
  if (impl_->check_item == nullptr) return;
  dbusmenu_menuitem_property_set_int(impl_->check_item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                     state.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                   : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
  dbusmenu_menuitem_property_set_bool(impl_->check_item, DBUSMENU_MENUITEM_PROP_ENABLED, state.enabled ? TRUE : FALSE);
}

}  // namespace plivor::app::tray
