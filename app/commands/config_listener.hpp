// The configuration change listener: one task that turns every published configuration change,
// whoever made it, into events for every window, the locale reload with the settings window's
// new title, and the bar's move and restack. Changes are handled one at a time, in the order in
// which they were applied; a listener that falls behind logs how many it lost and goes on.
//
// Threads: run_config_listener is a task on the runtime; it calls the port and the emitter from
// there, one call at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "app/platform/native_window.hpp"
#include "app/platform/window_level.hpp"
#include "core/config/config_store.hpp"
#include "core/i18n/locale.hpp"

namespace plivor::app::commands {

inline constexpr std::string_view config_target = "plivor::commands::config";

using PortResult = std::expected<void, std::string>;

// What the listener reaches of the windows and the platform layer. The program's port sits over
// the surface manager (app/surfaces/shell_port.hpp); plivor-dev's records every call.
class ShellPort {
 public:
  virtual ~ShellPort() = default;

  virtual bool has_window(std::string_view label) = 0;
  // The window's title from now on: set on it when it exists, and given to it when it is made.
  virtual boost::asio::awaitable<PortResult> set_window_title(std::string label, std::string title) = 0;
  // Chooses the monitor again from the live preference; whether the surfaces moved to another one.
  virtual boost::asio::awaitable<std::expected<bool, std::string>> apply_monitor_preference() = 0;
  virtual boost::asio::awaitable<PortResult> clear_overlays_before_edge_move(config::BarPosition edge) = 0;
  // The bar's reservation (none releases it) and stacking level, handed to the main thread.
  virtual PortResult schedule_appbar_update(std::optional<platform::AppBarDock> dock) = 0;
  virtual PortResult schedule_window_level_update(platform::WindowLevel level) = 0;
  // The dock the bar last reported, with its edge; none before one was reported at this edge.
  virtual std::expected<std::optional<platform::AppBarDock>, std::string> stored_bar_dock() = 0;
  // The full-screen flag: cleared (the old value), and read.
  virtual bool clear_fullscreen_flag() = 0;
  virtual bool fullscreen_flag() = 0;
};

// An event to every window; a failure is the listener's to drop.
using EventEmitter = std::function<PortResult(std::string_view event, const nlohmann::ordered_json& payload)>;

struct ConfigListenerServices {
  std::filesystem::path data_dir;  // the locale catalogs and the theme files
  // The live configuration the level is computed from; none: the change's current one.
  std::function<config::PlivorConfig()> current_config;
  EventEmitter emit;
  std::shared_ptr<ShellPort> port;
  // The settings window's title for a catalog ("settings.title" and " – plivor").
  std::function<std::string(const i18n::LocaleCatalog&)> settings_title;
  // Starts the website icon fetch for the pinned entries and does not wait; none: no fetch.
  std::function<void(const std::vector<config::ShortcutEntry>&)> fetch_website_icons;
  // Told after each change is handled (1) and after each lag (the number lost).
  std::function<void(std::uint64_t)> handled;
};

// Until the broadcast is closed.
boost::asio::awaitable<void> run_config_listener(config::ConfigChannel::Receiver changes, ConfigListenerServices services);

// One change, every step in its order.
boost::asio::awaitable<void> handle_config_change(const config::ConfigChange& change, const ConfigListenerServices& services);

// `theme-changed` {theme: the resolved tokens, themeName}; a failed send is dropped.
void emit_theme_changed(const EventEmitter& emit, const std::filesystem::path& data_dir, const std::string& theme);

}  // namespace plivor::app::commands
