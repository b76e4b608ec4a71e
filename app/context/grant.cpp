/*
 * Decides whether a window may make a call, using two constant tables that map a key to a set of
 * windows. CommandGrant::check gets the set for the key from windows_for, turns the window label
 * into a single bit, and accepts the call only if the origin is local and the bit is in the set.
 * Both tables are searched by bisection, so their entries must stay in byte order of the key.
 */
#include "app/context/grant.hpp"

#include <algorithm>

namespace plivor::app::context {

namespace {

// Short names keep the table rows readable. They combine as bits: B | O is 1 | 4 = 5, which holds
// bar and overlay but not settings (8).
constexpr WindowMask B = WindowMask::bar;
constexpr WindowMask N = WindowMask::notifications;
constexpr WindowMask O = WindowMask::overlay;
constexpr WindowMask S = WindowMask::settings;
constexpr WindowMask ALL = WindowMask::all;

// A new row must go in at its sorted place. In byte order '_' comes before the lowercase letters,
// so "get_plugin_ui" precedes "get_plugins". A misplaced row can be missed by lookup, and its
// command is then reported as not found.
constexpr GrantEntry app_table[] = {
    {"bar_reply", ALL},
    {"check_update", B},
    {"choose_settings_file", S},
    {"close_context_menu", B | O},
    {"close_flyout", B | O},
    {"close_settings", B},
    {"close_surface", N | S},
    {"close_tooltip", B},
    {"delete_theme", S},
    {"ensure_google_font", ALL},
    {"export_theme", S},
    {"finalize_overlay_clear", O},
    {"focus_bar", B | N | O},
    {"font_list", S},
    {"get_app_icon", S},
    {"get_audio_settings", S},
    {"get_autostart_status", S},
    {"get_managed_popups", N},
    {"get_monitor_state", S},
    {"get_plugin_ui", ALL},
    {"get_plugins", ALL},
    {"get_reservation_status", S},
    {"get_runtime_status", ALL},
    {"get_shortcuts", ALL},
    {"get_surface_context", ALL},
    {"get_system_settings", B | S},
    {"get_theme_export_dir", S},
    {"get_ui_state", ALL},
    {"import_theme", S},
    {"inspect_plugin_zip", S},
    {"install_plugin_zip", S},
    {"install_update", B},
    {"launch_shortcut", B | O},
    {"legal_accept", S},
    {"legal_decline", S},
    {"legal_status", S},
    {"list_apps", S},
    {"list_plugins", S},
    {"list_themes", S},
    {"measure_context_menu", O},
    {"measure_flyout", O},
    {"measure_tooltip", O},
    {"move_flyout", B},
    {"open_context_menu", B | O},
    {"open_flyout", B | O},
    {"open_settings", B | O},
    {"open_tooltip", B | O},
    {"open_url", ALL},
    {"pin_flyout", O},
    {"pin_shortcut", B | S},
    {"pin_special_shortcut", S},
    {"plugin_action", B | N | O},
    {"popup_event_report", N},
    {"remove_plugin", O | S},
    {"request_reservation_access", S},
    {"retry_provisioning", S},
    {"save_custom_theme", S},
    {"save_theme_copy", S},
    {"set_autostart", S},
    {"set_bar_geometry", B},
    {"set_bar_revealed", B},
    {"set_input_shape", B | N | O},
    {"set_notification_measure", N},
    {"set_overlay_pointer", O},
    {"show_notice", B | O | S},
    {"stage_notification_update", N},
    {"store_detail", S},
    {"store_install_plugin", S},
    {"store_install_theme", S},
    {"store_overview", B | S},
    {"store_refresh", S},
    {"store_theme_preview", S},
    {"surface_ready", ALL},
    {"take_plugin_ui", B | O},
    {"theme_file_document", S},
    {"toggle_settings", B},
    {"ui_log", ALL},
    {"unpin_shortcut", O | S},
    {"update_config", B | O | S},
    {"write_theme_copy", S},
};

// The host's own operations: event traffic for every window; the program's version for the
// settings window's footer and the notice that names the version an update installed; moving
// and sizing itself only for the settings window. No window may show, hide, close or place a window through the host, nor
// reach the updater, dialogs or autostart directly: the application's commands do that.
constexpr GrantEntry host_table[] = {
    {"plugin:app|version", N | S},
    {"plugin:event|emit", ALL},
    {"plugin:event|emit_to", ALL},
    {"plugin:event|listen", ALL},
    {"plugin:event|unlisten", ALL},
    {"plugin:window|set_size", S},
    {"plugin:window|start_dragging", S},
    {"plugin:window|start_resize_dragging", S},
};

WindowMask lookup(std::span<const GrantEntry> table, std::string_view key) {
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const GrantEntry& e, std::string_view k) { return e.key < k; });
  // An absent key gives none, which callers treat as no grant at all.
  return (it != table.end() && it->key == key) ? it->windows : WindowMask::none;
}

std::string hyphenated(std::string_view command) {
  std::string s(command);
  std::replace(s.begin(), s.end(), '_', '-');
  return s;
}

}  // namespace

// Labels match exactly and in full; an unknown one gives nullopt, which check turns into a
// refusal.
std::optional<WindowMask> window_from_label(std::string_view label) {
  if (label == "bar") return WindowMask::bar;
  if (label == "notifications") return WindowMask::notifications;
  if (label == "overlay") return WindowMask::overlay;
  if (label == "settings") return WindowMask::settings;
  return std::nullopt;
}

// The spans view constant arrays of static lifetime, so callers may keep them.
std::span<const GrantEntry> CommandGrant::app_commands() { return app_table; }
std::span<const GrantEntry> CommandGrant::host_operations() { return host_table; }

WindowMask CommandGrant::windows_for(std::string_view key) {
  // The application table comes first, so its entry would win if a key stood in both.
  WindowMask m = lookup(app_table, key);
  return m != WindowMask::none ? m : lookup(host_table, key);
}

std::expected<void, std::string> CommandGrant::check(std::string_view key, std::string_view window_label,
                                                     CallOrigin origin) {
  const WindowMask granted = windows_for(key);
  // The key is tested before label and origin, so an unknown key gets the same error from any
  // window or page.
  if (granted == WindowMask::none) return std::unexpected("Command " + std::string(key) + " not found");
  auto window = window_from_label(window_label);
  // All three conditions must hold. "set_autostart" called from "bar" fails because 8 & 1 is 0; a
  // remote page is refused even for a key granted to ALL.
  if (origin == CallOrigin::local && window && has(granted, *window)) return {};
  return std::unexpected("Command " + std::string(key) + " not allowed by ACL");
}

// Only the text is transformed, "get_ui_state" to "allow-get-ui-state"; the tables are not
// consulted, so an identifier does not prove that the command exists.
std::string CommandGrant::allow_permission(std::string_view command) { return "allow-" + hyphenated(command); }
std::string CommandGrant::deny_permission(std::string_view command) { return "deny-" + hyphenated(command); }

}  // namespace plivor::app::context
