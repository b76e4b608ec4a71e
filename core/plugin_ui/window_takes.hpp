// What a window pulls from the plugin UI store: `take_plugin_ui` (what is new for it) and
// `get_plugin_ui` (the bar's whole set). Any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/plugin_ui/plugin_event_forwarder.hpp"

namespace plivor::plugin_ui {

// "bar" and "overlay"; every other label takes nothing.
UiWindow ui_window_of(std::string_view label);

// Under the surface lifecycle lock, then the store's mutex: the window's new items as a JSON
// array; the poisoned-lock text when the lock is poisoned.
std::expected<nlohmann::json, std::string> take_plugin_ui(const PluginUiDelivery& delivery, std::string_view label);
// Every tile and hover item, for the bar only; `[]` for the others.
nlohmann::json get_plugin_ui(PluginUiCache& store, std::string_view label);

}  // namespace plivor::plugin_ui
