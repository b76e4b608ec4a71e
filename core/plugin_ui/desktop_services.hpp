// The desktop services: the one task that serves every plugin's "ui.popup." and "audio."
// requests in arrival order, the list of managed popups (at most 50) that the notifications
// window shows and reports on, and the plugins' news of their popups (`ui.popup.event`).
//
// Threads: every member may be called from any thread. The popup list's mutex is held only to
// look up or change entries, never across a wait, a notification, an emit or an audio request.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/audio/audio_worker.hpp"
#include "core/plugin_ui/session_notifier.hpp"
#include "core/plugin_ui/surface_port.hpp"
#include "core/plugins/runtime/desktop_requests.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/queue.hpp"

namespace plivor::plugin_ui {

inline constexpr std::string_view desktop_target = "plivor::desktop";
inline constexpr std::size_t desktop_request_capacity = 64;
inline constexpr std::size_t managed_popup_limit = 50;
inline constexpr std::size_t popup_html_limit = 524288;
inline constexpr auto cleanup_interval = std::chrono::milliseconds(100);

inline constexpr std::string_view popup_state_unavailable = "popup state unavailable";
inline constexpr std::string_view popups_not_announced = "could not announce updated popups";

using plugins::DesktopReply;
using DesktopRequestQueue = runtime::BoundedQueue<plugins::DesktopServiceRequest>;

// The sending end the plugin hosts hold (never waits) and the receiving end of the services'
// task. The queue closes when the sending end is dropped.
struct DesktopRequestEnds {
  std::shared_ptr<plugins::DesktopServices> sender;
  std::shared_ptr<DesktopRequestQueue> receiver;
};
DesktopRequestEnds make_desktop_request_queue(std::size_t capacity = desktop_request_capacity);

struct ManagedPopup {
  std::uint64_t instance_id = 0;
  std::uint64_t generation = 0;
  std::string plugin_id;
  std::string tile_id;
  std::string popup_id;
  std::string html;
  std::optional<std::uint32_t> ttl_ms;
  std::optional<nlohmann::json> sound;  // {root, path}

  // instanceId, generation, pluginId, tileId, popupId, html, ttlMs, sound, in this order.
  nlohmann::ordered_json to_json() const;
};

struct PopupEntry {
  ManagedPopup popup;
  PluginCallContext context;
  bool shown = false;
};

// Nothing when the tile is declared and the popup id is 1 to 128 of [0-9A-Za-z._-]; else the
// one refusal text.
std::optional<std::string> popup_id_error(const std::vector<std::string>& declared, std::string_view tile_id,
                                          std::string_view popup_id);

class DesktopServices : public std::enable_shared_from_this<DesktopServices> {
 public:
  struct Setup {
    std::optional<audio::AudioWorker> audio;  // none: audio requests are refused
    std::shared_ptr<SurfacePort> surfaces;
    std::function<bool()> popups_enabled;  // the current configuration's popups.enabled
    boost::asio::any_io_executor executor;  // the notification lanes
    runtime::Clock* clock = &runtime::system_clock();
  };
  explicit DesktopServices(Setup setup);
  ~DesktopServices();

  // The long-lived task: requests one at a time and the clean-up every 100 ms; ends when the
  // queue closes.
  boost::asio::awaitable<void> run(std::shared_ptr<DesktopRequestQueue> requests);
  boost::asio::awaitable<DesktopReply> handle_request(const plugins::DesktopServiceRequest& request);
  // One clean-up tick.
  void clean_up();

  // The live popups of running sessions, oldest first.
  std::expected<nlohmann::ordered_json, std::string> managed_popups();
  // A report of the notifications window about one popup.
  boost::asio::awaitable<std::expected<void, std::string>> report_popup_event(std::string_view window_label,
                                                                              std::uint64_t instance_id,
                                                                              std::string_view state);
  // The session that showed this popup, for an action raised inside it.
  std::expected<PluginCallContext, std::string> popup_session(std::uint64_t instance_id, std::string_view plugin_id,
                                                              std::string_view tile_id);

  void poison_for_test();

  // The audio worker's view of a session.
  static audio::AudioCallContext audio_context(const PluginCallContext& context);

 private:
  struct PopupList;
  template <class F>
  auto with_popups(F&& f) -> std::expected<decltype(f(std::declval<PopupList&>())), std::string>;

  void send_popup_event(const PopupEntry& entry, std::string_view state, std::string_view reason);
  std::expected<void, std::string> emit_managed_popups_changed();
  boost::asio::awaitable<DesktopReply> show(const plugins::DesktopServiceRequest& request);
  boost::asio::awaitable<DesktopReply> dismiss(const plugins::DesktopServiceRequest& request);

  Setup setup_;
  std::shared_ptr<SessionNotifier> notifier_;
  std::mutex mutex_;
  bool poisoned_ = false;
  std::unique_ptr<PopupList> popups_;
};

}  // namespace plivor::plugin_ui
