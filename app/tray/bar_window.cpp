#include "app/tray/bar_window.hpp"

#include <gtk/gtk.h>

#include "app/host/gtk/toplevel.hpp"

namespace plivor::app::tray {

using host::find_toplevel;

namespace {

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
