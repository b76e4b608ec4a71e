#include "app/tray/status_icon.hpp"

#include <gtk/gtk.h>

#include <map>

namespace plivor::app::tray {

// GtkStatusIcon is deprecated in GTK 3 but is still the X tray protocol's only client here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

struct TrayGtkMenu::Impl {
  GtkWidget* menu = nullptr;
  GtkWidget* check = nullptr;
  gulong check_handler = 0;
  platform::autostart::CheckItemState state{false, false};
  std::function<void(std::string_view)> on_menu;
  std::map<GtkWidget*, std::string> ids;

  void apply() {
    if (check == nullptr) return;
    // GTK flips a check item on its own when clicked; the status decides, not the click.
    g_signal_handler_block(check, check_handler);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(check), state.checked);
    g_signal_handler_unblock(check, check_handler);
    gtk_widget_set_sensitive(check, state.enabled);
  }

  static void on_activate(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto it = self->ids.find(GTK_WIDGET(item));
    if (it == self->ids.end()) return;
    const std::string id = it->second;
    if (GTK_WIDGET(item) == self->check) self->apply();
    if (self->on_menu) self->on_menu(id);
  }
};

TrayGtkMenu::TrayGtkMenu(const std::vector<MenuEntry>& menu, platform::autostart::CheckItemState check,
                         std::function<void(std::string_view id)> on_menu)
    : impl_(std::make_unique<Impl>()) {
  impl_->on_menu = std::move(on_menu);
  impl_->state = check;
  impl_->menu = gtk_menu_new();
  g_object_ref_sink(impl_->menu);
  for (const auto& entry : menu) {
    GtkWidget* item = nullptr;
    switch (entry.kind) {
      case MenuEntry::Kind::separator: item = gtk_separator_menu_item_new(); break;
      case MenuEntry::Kind::text: item = gtk_menu_item_new_with_label(entry.label.c_str()); break;
      case MenuEntry::Kind::check: item = gtk_check_menu_item_new_with_label(entry.label.c_str()); break;
    }
    if (entry.kind != MenuEntry::Kind::separator) {
      impl_->ids.emplace(item, entry.id);
      const gulong handler = g_signal_connect(item, "activate", G_CALLBACK(&Impl::on_activate), impl_.get());
      if (entry.kind == MenuEntry::Kind::check) {
        impl_->check = item;
        impl_->check_handler = handler;
      }
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(impl_->menu), item);
  }
  gtk_widget_show_all(impl_->menu);
  impl_->apply();
}

TrayGtkMenu::~TrayGtkMenu() {
  gtk_widget_destroy(impl_->menu);
  g_object_unref(impl_->menu);
}

void TrayGtkMenu::set_check(platform::autostart::CheckItemState state) {
  impl_->state = state;
  impl_->apply();
}

void TrayGtkMenu::popup_at(int x, int y) {
  GdkWindow* root = gdk_get_default_root_window();
  if (root == nullptr) return;
  const GdkRectangle point{x, y, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(impl_->menu), root, &point, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
}

void TrayGtkMenu::popup_under(void* status_icon, unsigned button, unsigned time) {
  gtk_menu_popup(GTK_MENU(impl_->menu), nullptr, nullptr, gtk_status_icon_position_menu, status_icon, button, time);
}

struct StatusIcon::Impl {
  GtkStatusIcon* icon = nullptr;
  std::shared_ptr<TrayGtkMenu> menu;
  std::function<void(IconEvent)> on_icon;

  static gboolean on_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (event->button != 1) return FALSE;
    if (event->type == GDK_BUTTON_PRESS) self->on_icon(IconEvent::left_down);
    else if (event->type == GDK_2BUTTON_PRESS) self->on_icon(IconEvent::left_double);
    return TRUE;
  }
  static gboolean on_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (event->button != 1) return FALSE;
    self->on_icon(IconEvent::left_up);
    return TRUE;
  }
  static void on_popup(GtkStatusIcon* icon, guint button, guint time, gpointer data) {
    static_cast<Impl*>(data)->menu->popup_under(icon, button, time);
  }
};

StatusIcon::StatusIcon(const TrayIcon& icon, const std::string& tooltip, std::shared_ptr<TrayGtkMenu> menu,
                       std::function<void(IconEvent)> on_icon)
    : impl_(std::make_unique<Impl>()) {
  impl_->menu = std::move(menu);
  impl_->on_icon = std::move(on_icon);
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  impl_->icon = gtk_status_icon_new_from_pixbuf(pixbuf);
  g_object_unref(pixbuf);
  gtk_status_icon_set_tooltip_text(impl_->icon, tooltip.c_str());
  gtk_status_icon_set_title(impl_->icon, "plivor");
  g_signal_connect(impl_->icon, "button-press-event", G_CALLBACK(&Impl::on_press), impl_.get());
  g_signal_connect(impl_->icon, "button-release-event", G_CALLBACK(&Impl::on_release), impl_.get());
  g_signal_connect(impl_->icon, "popup-menu", G_CALLBACK(&Impl::on_popup), impl_.get());
}

StatusIcon::~StatusIcon() {
  g_signal_handlers_disconnect_by_data(impl_->icon, impl_.get());
  g_object_unref(impl_->icon);
}

void StatusIcon::set_visible(bool visible) { gtk_status_icon_set_visible(impl_->icon, visible); }

#pragma GCC diagnostic pop

}  // namespace plivor::app::tray
