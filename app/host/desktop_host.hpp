// The desktop host: windows by label with web views serving the application origin, the
// command bridge with each window's grant, events to windows, file drops, snapshots.
// Construct and run() on the main thread after gtk_init; every other method may be called from
// any thread (the work is handed to the main thread; creation waits for its report).
#pragma once

#include "app/context/app_context.hpp"
#include "app/host/channel.hpp"
#include "app/host/dispatcher.hpp"
#include "app/host/navigation_policy.hpp"
#include "app/host/state_registry.hpp"
#include "app/host/window_events.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

namespace plivor::app::host {

struct WindowOptions {
  std::string label;
  std::string url = "index.html";  // an application page, relative to the origin
  std::string title = "plivor";
  int x = 0, y = 0;
  int width = 800, height = 600;
  bool transparent = true;
  bool decorations = false;
  bool always_on_top = true;
  bool skip_taskbar = true;
  bool resizable = false;
  bool visible = false;
  bool dock = false;     // a dock window (the bar): no frame, no move by the window manager
  // The page waits instead of loading at once: it starts at the window's first show or conceal,
  // or at load_page, whichever comes first.
  bool load_on_show = false;
  int min_width = 0, min_height = 0;  // 0: none

  static WindowOptions from_entry(const context::WindowEntry& entry);
};

struct HostConfig {
  const context::AppContext* context = nullptr;
  const CommandDispatcher* dispatcher = nullptr;
  const StateRegistry* state = nullptr;
  std::filesystem::path home;      // holds the data folder; bounds the asset protocol
  bool software_rendering = false;  // never use hardware acceleration
  // The one loopback origin frames may show ("http://127.0.0.1:<port>/", the media embed
  // server's); empty: no frame loads at all.
  std::string frame_origin;
  // Where command handlers run; by default inline on the main thread. The answer is always
  // delivered back on the main thread.
  std::function<void(std::function<void()>)> command_executor;
  // The folder of the web engine's extensions (the provider identity); empty: none are loaded.
  std::filesystem::path web_extensions;
  // Font family names this machine cannot draw, judged while the toolkit starts; each page's
  // bridge carries them so the page leaves them out of its font lists. None: every name stays.
  std::shared_future<std::vector<std::string>> unavailable_fonts;
  // Main thread: a window's page finished loading.
  std::function<void(const std::string& label)> on_page_loaded;
  // Main thread: a web link the user followed, or a new window a page asked for, to be opened in
  // the browser. None: such links are refused (and logged at debug).
  std::function<void(const std::string& url)> open_link;
  // Main thread: a window refused a navigation of some frame of its page (by script, by its
  // source, or its response), as a player's nested frame or a page gone astray asks for one.
  std::function<void(const std::string& label, const std::string& url)> on_frame_refused;
  // Main thread: every event of every window (a close request may be prevented here; without a
  // handler, or unprevented, the window is destroyed), and the exit event once the loop ended.
  std::function<void(WindowEvent&)> on_window_event;
  std::function<void(RunEvent)> on_run_event;
  // Main thread: how a channel message reaches its page (channel.hpp). None: channel messages
  // are dropped (and logged at debug).
  ChannelDelivery channel_delivery;
};

using Png = std::string;

class DesktopHost {
 public:
  explicit DesktopHost(HostConfig config);
  ~DesktopHost();
  DesktopHost(const DesktopHost&) = delete;
  DesktopHost& operator=(const DesktopHost&) = delete;

  // Runs the main loop until an exit is asked for, then delivers the exit event; the exit code.
  int run();
  void quit() { exit(0); }
  // Any thread: ends the loop with this code; the first request's code holds.
  void exit(int code);
  // Any thread: ends the loop with 0 and marks the program for a restart after it.
  void restart();
  bool restart_requested() const;

  std::expected<void, std::string> create_window(const WindowOptions& options);
  bool has_window(const std::string& label) const;
  void show(const std::string& label);
  void hide(const std::string& label);     // unmaps
  void conceal(const std::string& label);  // stays mapped and rendering, invisible, no input
  void load_page(const std::string& label);  // a load_on_show window's page, if it still waits
  void move(const std::string& label, int x, int y);
  void resize(const std::string& label, int width, int height);
  void close(const std::string& label);
  void set_title(const std::string& label, const std::string& title);
  // A transparent window drawn where no compositing manager blends it: where its page has not
  // drawn yet (it just grew), it shows `rgb` (0xRRGGBB) rather than black. None: nothing under it.
  void set_fill(const std::string& label, std::optional<std::uint32_t> rgb);
  // Main thread: `then` runs once the window has drawn its page again, in the same flush to the
  // display as that picture (at once for a window not shown). A newer call replaces one waiting.
  // With a mark, the picture is the first that shows the page's pixel at (x, y), logical pixels,
  // in that colour (0xRRGGBB): the page paints it with the frame the change belongs to, which
  // reaches the window some time after the page's message. At most 300 ms are waited for it.
  struct PaintMark {
    int x = 0, y = 0;
    std::uint32_t rgb = 0;
  };
  void after_next_paint(const std::string& label, std::function<void()> then, std::optional<PaintMark> mark = {});

  // To every window listening for the event, or only to one window (its listeners with no target
  // or with that window as target).
  void emit(const std::string& event, const nlohmann::json& payload);
  void emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload);
  // The same with the payload's keys in insertion order (the surface events keep theirs).
  void emit_ordered(const std::string& event, const nlohmann::ordered_json& payload);
  void emit_ordered_to(const std::string& label, const std::string& event, const nlohmann::ordered_json& payload);

  // Any thread: one message for the channel callback `callback_id` of that window's page, handed
  // to the channel delivery on the main thread.
  void send_channel(const std::string& label, std::uint32_t callback_id, std::size_t index, ChannelBody body);

  // A PNG of the window's visible web view; `done` runs on the main thread. The picture is read
  // out of its memory stream within the capture limits (capture_stream.hpp).
  void snapshot(const std::string& label, std::function<void(std::expected<Png, std::string>)> done);
  // Main thread: stamps the application origin as Referer on the https requests of the window's
  // page whose Referer is exactly `provider_origin`, once its page exists; the web engine has
  // `wait` to confirm. `done` gets the outcome on the main thread, at once without the window.
  void install_provider_identity(const std::string& label, const std::string& provider_origin,
                                 std::chrono::milliseconds wait,
                                 std::function<void(std::expected<void, std::string>)> done);
  // Main thread: device pixels per CSS pixel of the window's web view; none without the window.
  std::optional<double> scale_factor(const std::string& label) const;

  struct Impl;

 private:
  // The payload as JSON text, serialised once for every window.
  void emit_text(const std::string& event, std::string payload);
  void emit_text_to(const std::string& label, const std::string& event, std::string payload);

  std::unique_ptr<Impl> impl_;
};

}  // namespace plivor::app::host
