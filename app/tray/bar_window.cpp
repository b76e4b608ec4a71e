#include "app/tray/bar_window.hpp"

#include <gtk/gtk.h>

namespace plivor::app::tray {

namespace {

GtkWindow* find_toplevel(std::string_view label) {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* l = windows; l != nullptr && found == nullptr; l = l->next) {
    auto* window = GTK_WINDOW(l->data);
    const char* role = gtk_window_get_role(window);
    if (role != nullptr && label == role) found = window;
  }
  g_list_free(windows);
  return found;
}

std::expected<void, std::string> missing(std::string_view label) {
  return std::unexpected("window `" + std::string(label) + "` is missing");
}

}  // namespace

bool has_toplevel(std::string_view label) { return find_toplevel(label) != nullptr; }

std::expected<void, std::string> deiconify_toplevel(std::string_view label) {
  GtkWindow* window = find_toplevel(label);
  if (window == nullptr) return missing(label);
  gtk_window_deiconify(window);
  return {};
}

std::expected<void, std::string> focus_toplevel(std::string_view label) {
  GtkWindow* window = find_toplevel(label);
  if (window == nullptr) return missing(label);
  if (!gtk_widget_get_visible(GTK_WIDGET(window))) return {};
  gtk_window_present_with_time(window, gtk_get_current_event_time());
  return {};
}

}  // namespace plivor::app::tray
