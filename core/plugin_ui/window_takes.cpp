/*
 * Turns a window label into a UiWindow and fills a JSON array from the plugin UI store for it. The
 * take path holds the surface lock while it enters the store, so items are selected against the
 * flyout state seen under that lock. The get path uses the store alone.
 */
#include "core/plugin_ui/window_takes.hpp"

namespace plivor::plugin_ui {

using nlohmann::json;

UiWindow ui_window_of(std::string_view label) {
  if (label == "bar") return UiWindow::bar;
  if (label == "overlay") return UiWindow::overlay;
  return UiWindow::other;
}

std::expected<json, std::string> take_plugin_ui(const PluginUiDelivery& delivery, std::string_view label) {
  const UiWindow window = ui_window_of(label);
  json out = json::array();
  // An unknown label returns before either lock is requested, so it gets `[]` even when the
  // surface lock is poisoned.
  if (window == UiWindow::other) return out;
  auto locked = delivery.surfaces->with_surface_lock([&](const std::optional<OpenFlyout>& flyout) {
    delivery.store->with([&](PluginUiState& store) {
      for (auto& item : store.select_plugin_ui_items(window, flyout)) out.push_back(std::move(item));
    });
  });
  if (!locked) return std::unexpected(locked.error());
  return out;
}

json get_plugin_ui(PluginUiCache& store, std::string_view label) {
  json out = json::array();
  if (ui_window_of(label) != UiWindow::bar) return out;
  store.with([&](PluginUiState& s) {
    for (auto& item : s.take_bar_snapshot()) out.push_back(std::move(item));
  });
  return out;
}

}  // namespace plivor::plugin_ui
