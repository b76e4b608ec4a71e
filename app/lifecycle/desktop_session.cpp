/*
 * Owns the services of one program run and brings them up and down around the window loop. start()
 * builds what needs no window, run() hands the loop its callbacks, and those attach what needs a
 * host, show the start-up notices and take everything down at exit. Events for the windows go
 * through host_, which is guarded by host_mutex_ and set while the loop runs; without it an emit
 * returns an error. Quitting stops the plugins on a command thread before it tells the loop to
 * end, and stop() also covers a start that failed.
 */
#include "app/lifecycle/desktop_session.hpp"

#include <boost/asio/post.hpp>

#include <atomic>

#include "app/capture/surface_capture.hpp"
#include "app/commands/config_listener.hpp"
#include "app/commands/runtime_commands.hpp"
#include "app/commands/store_commands.hpp"
#include "app/commands/update.hpp"
#include "app/lifecycle/desktop_windows.hpp"
#include "app/lifecycle/app_state_setup.hpp"
#include "app/lifecycle/exit_watchdog.hpp"
#include "app/lifecycle/legal_commands.hpp"
#include "app/lifecycle/mcp_setup.hpp"
#include "app/lifecycle/startup.hpp"
#include "app/platform/autostart_commands.hpp"
#include "app/platform/linux/autostart_xdg.hpp"
#include "app/host/main_thread.hpp"
#include "app/surfaces/settings.hpp"
#include "app/surfaces/surface_manager.hpp"
#include "app/tray/bar_window.hpp"
#include "core/config/config_store.hpp"
#include "core/json/value.hpp"
#include "core/legal/acceptance.hpp"
#include "core/logging/log.hpp"
#include "core/store/client/refresh.hpp"

namespace plivor::app::lifecycle {

namespace autostart = platform::autostart;

namespace {

// The one task runtime of the program, sized here alone: two scheduler threads for every task,
// two for blocking work (file trees, transfers, the providers' reads), the plugins' session
// loop, and the two command threads beside them.
constexpr runtime::RuntimeOptions runtime_size{.threads = 2, .blocking_threads = 2, .session_loop = true};
// These threads are kept apart from the runtime because their jobs may block on a runtime task, as
// the quit task does. On a scheduler thread such a wait would hold one of the two threads the task
// itself needs.
constexpr std::size_t command_wait_threads = 2;

// The tray's settings entries: the window opens on the runtime, its failure logged as the tray words it.
boost::asio::awaitable<void> open_settings_from_tray_task(std::shared_ptr<surfaces::SurfaceManager> manager,
                                                          std::string section) {
  // The section is taken by value and lives in the coroutine's frame, so the opening and the log
  // line after the wait can both still read it.
  auto opening = surfaces::open_settings(*manager, section);
  if (platform::Result opened = co_await std::move(opening); !opened)
    logging::warn("plivor::tray", "failed to open settings from the tray",
                  {{"error", opened.error().full_text()}, {"section", section}});
}

// The notice that this run follows an update, shown once the notifications window can take it.
boost::asio::awaitable<void> announce_update_task(std::shared_ptr<surfaces::SurfaceManager> manager) {
  auto showing = manager->show_notice(surfaces::ShellNotice{"notice.updated", 10'000});
  if (platform::Result shown = co_await std::move(showing); !shown)
    logging::warn("plivor", "could not show that plivor was updated", {{"error", shown.error().full_text()}});
}

void log_legal_notice_failure(const std::string& error) {
  logging::warn("plivor", "could not open the legal notice at startup; the bar offers it as its only tile",
                {{"error", error}});
}

boost::asio::awaitable<void> open_legal_notice_task(std::shared_ptr<surfaces::SurfaceManager> manager) {
  auto opening = surfaces::open_settings(*manager, "legal");
  if (platform::Result opened = co_await std::move(opening); !opened) log_legal_notice_failure(opened.error().full_text());
}

boost::asio::awaitable<void> run_capture_job(runtime::Runtime& runtime, std::function<void()> job) {
  auto running = runtime.run_blocking(std::move(job));
  co_await std::move(running);
}

}  // namespace

DesktopSession::DesktopSession(SessionEntry entry)
    : entry_(std::move(entry)), runtime_(runtime_size), command_waits_(command_wait_threads) {}

// Covers an owner that did not call stop(); after an earlier call this returns at once.
DesktopSession::~DesktopSession() { stop(); }

// The port serves the channel once the surface manager exists; it ends with the runtime.
void DesktopSession::start_capture_port() {
  // The receiver can be handed over once. Before start() has opened the channel, or after the port
  // has taken it, the slot is empty and nothing happens.
  if (!capture_rx_) return;
  auto manager = state_.get<surfaces::SurfaceManager>("the surfaces for the capture port");
  if (!manager) {
    logging::error("plivor::capture", "the capture port cannot start", {{"error", manager.error()}});
    return;
  }
  app::capture_port::CaptureServices services;
  services.state = capture_state_;
  services.surfaces = *manager;
  // Set by start_config_listener(), as capture_state_ is set by start(), so both must have run
  // before the port starts.
  services.config_applied = config_applied_;
  services.run_blocking = [runtime = &runtime_](std::function<void()> job) { return run_capture_job(*runtime, std::move(job)); };
  auto receiver = std::move(*capture_rx_);
  capture_rx_.reset();
  runtime_.spawn(app::capture_port::run_bar_capture_port(std::move(services), std::move(receiver)));
}
// Gives the updater its view of the session as functions. They capture this and look things up
// when called, because the surface manager does not exist yet when start() builds them. services_
// must already be filled: its supervisor is read at the end of this method.
void DesktopSession::start_update_services() {
  auto update = std::make_shared<commands::UpdateServices>();
  update->config = commands::updater_config_from_context(entry_.context->updater, entry_.context->version_text);
  update->installer = updater::make_executable_installer(entry_.context->version_text);
  update->runtime = &runtime_;
  update->emit = [this](std::string_view event, const nlohmann::ordered_json& payload) { (void)emit_to_windows(event, payload); };
  // The same shutdown that exit_cleanup() runs, but handed out as a task for the updater to await
  // rather than waited for here.
  update->stop_plugins = [this] { return services_->plugins.supervisor->shutdown(services_->plugins.tasks); };
  update->post_to_main = [](std::function<void()> job) -> std::expected<void, std::string> {
    host::post_to_main(std::move(job));
    return {};
  };
  update->release_native_state = [this]() -> std::expected<void, std::string> {
    auto manager = state_.get<surfaces::SurfaceManager>("the surface manager");
    if (!manager) return std::unexpected(manager.error());
    // The update's restart replaces the process without the exit's clean-up: the settings
    // window's size and place are kept here.
    surfaces::save_settings_geometry_on_exit(**manager);
    auto released = (*manager)->framework().release_native_state();
    if (!released) return std::unexpected(released.error().full_text());
    return {};
  };
  // The name is copied because getenv() needs a terminated string, which a string_view does not
  // promise. An unset variable gives nullopt; one that is set but empty gives an empty string.
  update->environment = [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  update->ensure_notifications = [this]() -> boost::asio::awaitable<std::expected<void, std::string>> {
    auto manager = state_.get<surfaces::SurfaceManager>("the surface manager");
    if (!manager) co_return std::unexpected(manager.error());
    auto ensuring = (*manager)->ensure_surface_async(surfaces::SurfaceKind::notifications);
    auto ensured = co_await std::move(ensuring);
    if (!ensured) co_return std::unexpected(ensured.error().full_text());
    co_return std::expected<void, std::string>();
  };
  state_.manage(update);
  // Without a managed Python runtime there is no status to forward.
  if (const auto& python = services_->plugins.supervisor->python())
    runtime_.spawn(commands::forward_runtime_status(
        python->subscribe_status(),
        [this](std::string_view event, const nlohmann::ordered_json& payload) { (void)emit_to_windows(event, payload); }));
}
void DesktopSession::start_config_listener() {
  // The lambdas below hold this shared pointer and not the session, so the listener can read the
  // configuration without depending on the session's members.
  const std::shared_ptr<config::ConfigWatcher> config = services_->config;
  commands::ConfigListenerServices listener;
  listener.data_dir = entry_.paths.data_dir;
  listener.current_config = [config] { return config->current_config(); };
  // Goes through the shell port and not through host_: windows_running() binds the port to the
  // surface manager and windows_exit() unbinds it, which lets the listener start before there are
  // windows.
  const commands::EventEmitter emit = [port = shell_port_](std::string_view event, const nlohmann::ordered_json& payload) {
    return port->emit(event, payload);
  };
  listener.emit = emit;
  listener.port = shell_port_;
  listener.settings_title = [](const i18n::LocaleCatalog& catalog) { return lifecycle::settings_title(catalog); };
  // Copies website_icons_ as it is now, so start() must create the runs before this call. With a
  // null copy, changed shortcuts would fetch no icons.
  listener.fetch_website_icons = [runs = website_icons_](const std::vector<config::ShortcutEntry>& pinned) {
    if (runs) runs->start(pinned);
  };
  // How far the listener has got: every change sent before it subscribed, and each it handled
  // or lost since. Read after subscribing, so a change sent in between is counted at worst once
  // too many, never waited for in vain.
  auto changes = config->subscribe();
  auto handled = std::make_shared<std::atomic<std::uint64_t>>(config->changes_sent());
  listener.handled = [handled](std::uint64_t n) { handled->fetch_add(n); };
  // With 3 changes sent before, both counts start at 3; a fourth makes this false until the
  // listener reports it handled. The test is >= because a change sent between subscribing and
  // reading the count is in the start value and is counted again when handled.
  config_applied_ = [config, handled] { return handled->load() >= config->changes_sent(); };
  runtime_.spawn(commands::run_config_listener(std::move(changes), std::move(listener)));
  commands::ThemeFileWatcher::Services themes{entry_.paths.data_dir, [config] { return config->current_config().theme; },
                                              emit};
  auto watching = commands::ThemeFileWatcher::start(runtime_.executor(), std::move(themes), runtime_.token());
  // A failed watch is no reason to stop the start; theme_watcher_ then stays empty, which
  // windows_exit() allows for.
  if (watching)
    theme_watcher_ = std::move(*watching);
  else
    logging::warn("plivor", "cannot watch the themes folder; a rewritten theme file shows once the theme is chosen again",
                  {{"error", watching.error()}});
}
void DesktopSession::save_settings_geometry_on_exit() {
  {
    // Once the loop has ended the windows and their framework are gone.
    std::lock_guard lock(host_mutex_);
    // True as well when stop() follows a loop that never ran: there is no window whose size could
    // be kept.
    if (!host_) return;
  }
  auto manager = state_.get<surfaces::SurfaceManager>("the surface manager");
  if (manager) surfaces::save_settings_geometry_on_exit(**manager);
}

std::shared_ptr<embed::EmbedServer> DesktopSession::start_media_embed_server() {
  auto server = embed::start_embed_server(runtime_);
  if (!server) {
    logging::error("plivor", "remote media players are unavailable; local img, audio and video remain supported",
                   {{"error", server.error().message()}});
    // The start goes on without the server; start() and run() test the pointer and leave the embed
    // addresses unset.
    return nullptr;
  }
  return std::make_shared<embed::EmbedServer>(std::move(*server));
}

// Builds the services in the order they need one another: the plugin services come first, since
// the configuration, the store and the supervisor are taken from them. An error return leaves the
// later members empty, and stop() tests for that before it uses the plugin services or the icon
// runs.
std::expected<void, std::string> DesktopSession::start() {
  const auto& data_dir = entry_.paths.data_dir;
  auto services = setup_plugin_services({data_dir, entry_.uv, entry_.resources}, runtime_);
  if (!services) {
    logging::error("plivor", "setup failed", {{"error", services.error()}});
    // services_ is still empty here, so the later clean-up has no supervisor to shut down.
    runtime_.stop();
    return std::unexpected(services.error());
  }
  services_ = std::move(*services);
  const std::shared_ptr<config::ConfigWatcher> config = services_->config;

  // Start at login: the first start of an installed copy registers without being asked.
  autostart_ = autostart::desktop_autostart(
      [config]() -> std::expected<bool, std::string> { return autostart::mark_autostart_initialized(*config); },
      [this](std::string_view payload) { return emit_autostart_changed(payload); });
  state_.manage(autostart_);
  autostart::add_autostart_commands(dispatcher_, runtime_);
  add_legal_commands(dispatcher_,
                     {data_dir, config,
                      [this](std::string_view event, const nlohmann::ordered_json& payload) {
                        return emit_to_windows(event, payload);
                      },
                      [this] { spawn_quit_task(false); }});

  store_ = services_->store;
  if (store_) {
    // The subscription is made before the catalogue refresh is spawned, so the changes the refresh
    // causes already have a receiver. Without a store neither task runs.
    runtime_.spawn(commands::forward_store_changes(
        store::subscribe_store_changes(*store_),
        [this](std::string_view event, const nlohmann::ordered_json& payload) { (void)emit_to_windows(event, payload); }));
    runtime_.spawn(store::startup_catalog_refresh(store_));
  }
  // The program does not come up without the shortcut worker.
  auto shortcuts = shortcuts::start_shortcut_service(data_dir);
  if (!shortcuts) {
    // The session's stop ends the plugins and the runtime.
    logging::error("plivor", "setup failed", {{"error", shortcuts.error()}});
    return std::unexpected(shortcuts.error());
  }
  shortcuts_ = std::move(*shortcuts);
  // Read once with the language configured at the start; run() passes the text on to the window
  // setup.
  settings_title_ = lifecycle::settings_title(i18n::load_locale(data_dir, config->current_config().language));
  embed_server_ = start_media_embed_server();
  // The plugin UI store and the desktop services, registered before the first window; started
  // once the surface manager exists.
  plugin_desktop_ = plugin_desktop::register_plugin_desktop(state_, services_->plugins.supervisor, config,
                                                            services_->desktop_requests, runtime_.executor(), entry_.probe);
  app_state_ = make_app_state(data_dir, config, services_->plugins);
  app_state_->shortcuts = shortcuts_;
  app_state_->rendering = commands::RenderingReport{entry_.startup_rendering, entry_.software_rendering};
  app_state_->updated_from = entry_.updated_from;
  app_state_->store = store_;
  app_state_->base_plugin_ids = services_->builtin_plugin_ids;
  app_state_->spawn = [this](boost::asio::awaitable<void> task) { runtime_.spawn(std::move(task)); };
  // Drops the result, so an event sent before the loop has a host is lost without a sign. emit_to
  // below returns the error to its caller instead.
  app_state_->emit = [this](std::string_view event, const nlohmann::ordered_json& payload) { (void)emit_to_windows(event, payload); };
  app_state_->emit_to = [this](std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) {
    return emit_to_window(label, event, payload);
  };
  if (embed_server_) {
    app_state_->embed_root = embed::embed_root_url(*embed_server_);
    app_state_->embed_server = embed_server_;
  }
  // The state stays shared with app_state_, so mcp_serving, which windows_running() sets on it
  // later, is seen by its other holders too.
  state_.manage(app_state_);
  // A run blocks on transfers and files, so it goes to the blocking executor. Runs do not overlap,
  // which means icons hold at most one of the two blocking threads and leave the other for the
  // rest.
  website_icons_ = icons::WebsiteIconRuns::create(
      config::icon_cache_dir(data_dir),
      [this](std::string_view event) { return emit_to_windows(event, nlohmann::ordered_json()); },
      [this](std::function<void()> job) { boost::asio::post(runtime_.blocking_executor(), std::move(job)); });
  start_config_listener();
  // The listener has subscribed by now, so a shortcut changed from here on still reaches it. If
  // this first run is then still going, the newer pages wait for it to end.
  website_icons_->start(config->current_config().shortcuts.pinned);
  // The pending replies exist before the first window; the port starts with the surfaces.
  capture_state_ = std::make_shared<app::capture_port::CaptureState>();
  state_.manage(capture_state_);
  auto channel = capture::open_capture_channel();
  // Both ends are held until the windows run: the sender then goes to the capture client and the
  // MCP step, the receiver to the capture port.
  capture_tx_ = std::move(channel.sender);
  capture_rx_.emplace(std::move(channel.receiver));
  start_update_services();
  return {};
}

int DesktopSession::run() {
  // Collects what start() prepared, so it must have succeeded: services_ and entry_.context are
  // read without a test. The callbacks and pointers refer to this session, which has to outlive
  // the loop.
  WindowsSetup desktop;
  desktop.context = entry_.context;
  desktop.memory_probe = entry_.probe;
  desktop.app_state = app_state_;
  if (embed_server_) desktop.embed_origin = embed::embed_server_origin(*embed_server_);
  desktop.settings_title = settings_title_;
  if (entry_.resources) desktop.web_extensions = *entry_.resources / "web-extensions";
  desktop.software_rendering = entry_.software_rendering;
  desktop.home = entry_.paths.data_dir.parent_path();
  desktop.config = services_->config;
  desktop.dispatcher = &dispatcher_;
  desktop.state = &state_;
  // Command bodies may block while they wait for runtime tasks, so they run on the command
  // threads.
  desktop.command_executor = [this](std::function<void()> work) { boost::asio::post(command_waits_, std::move(work)); };
  desktop.runtime = &runtime_;
  desktop.deliver_flyout = plugin_desktop::flyout_delivery(plugin_desktop_.delivery);
  desktop.on_running = [this](host::DesktopHost& host, const context::AppContext& context) { windows_running(host, context); };
  desktop.on_ready = [this] { windows_ready(); };
  desktop.on_exit = [this](host::DesktopHost& host) { windows_exit(host); };
  return run_windows(desktop);
}

void DesktopSession::windows_running(host::DesktopHost& host, const context::AppContext& context) {
  {
    std::lock_guard lock(host_mutex_);
    // From here on emit_to_windows() and emit_to_window() reach the windows, so this comes before
    // the services that may send events.
    host_ = &host;
  }
  plugin_desktop::start_plugin_desktop(plugin_desktop_, runtime_, services_->plugins.supervisor->events());
  if (auto manager = state_.get<surfaces::SurfaceManager>("the surfaces for the configuration listener"))
    shell_port_->bind(*manager);
  {
    std::lock_guard lock(autostart_mutex_);
    // A second pointer to the host under its own lock: emit_autostart_changed() holds that lock
    // while it calls its listeners, and host_mutex_ stays free for them meanwhile.
    autostart_host_ = &host;
  }
  if (entry_.instance) entry_.instance->listen([] { (void)tray::focus_toplevel("bar"); });
  start_capture_port();
  // Comes before the MCP step because that step takes capture_tx_ and leaves null behind; in the
  // other order the client would get an empty sender. The port has been started just above, so the
  // client's requests have a reader.
  if (entry_.capture_client) {
    auto manager = state_.get<surfaces::SurfaceManager>("the surfaces for the capture client");
    if (manager)
      entry_.capture_client({capture_tx_, *manager, &runtime_, [this] { spawn_quit_task(false); }});
  }
  // After the forwarders, before the tray; setup never waits for the server.
  app_state_->mcp_serving = start_mcp_server_step(
      runtime_, {entry_.paths.data_dir, services_->config, services_->providers, services_->plugins, shortcuts_, store_},
      std::exchange(capture_tx_, nullptr));
  // The tray gets functions instead of the session. The language is the one configured at this
  // moment, and opening the settings is spawned on the runtime so that the tray's call returns
  // without waiting for the window.
  tray_ = tray::setup_tray(host, context,
                           {&runtime_, autostart_, services_->config->current_config().language,
                            [this](bool again) { spawn_quit_task(again); },
                            [this](std::string_view section) -> std::expected<void, std::string> {
                              auto manager = state_.get<surfaces::SurfaceManager>("the surface manager");
                              if (!manager) return std::unexpected(manager.error());
                              runtime_.spawn(open_settings_from_tray_task(*manager, std::string(section)));
                              return {};
                            },
                            [this](std::function<void(std::string_view)> listener) {
                              std::lock_guard lock(autostart_mutex_);
                              autostart_listeners_.push_back(std::move(listener));
                            }});
}

// The terms gate, once the overlay exists: a start without accepted terms opens the legal page.
void DesktopSession::windows_ready() {
  // Does not depend on the terms below: a start after an update without accepted terms shows the
  // notice and opens the legal page.
  if (entry_.updated_from) {
    logging::info("plivor", "plivor was updated", {{"from", *entry_.updated_from}, {"to", entry_.context->version_text}});
    if (auto manager = state_.get<surfaces::SurfaceManager>("the surfaces for the update notice"))
      runtime_.spawn(announce_update_task(*manager));
  }
  if (legal::terms_accepted(entry_.paths.data_dir)) return;
  auto manager = state_.get<surfaces::SurfaceManager>("the surface manager");
  if (!manager) {
    log_legal_notice_failure(manager.error());
    return;
  }
  runtime_.spawn(open_legal_notice_task(*manager));
}

// The exit event: the watchdog first, then the clean-up with the main thread blocked.
void DesktopSession::windows_exit(host::DesktopHost& host) {
  // Kept now, while the host is still there to be asked.
  restart_ = host.restart_requested();
  start_exit_watchdog();
  if (theme_watcher_) theme_watcher_->stop();
  // The configuration listener may still be running; with the port unbound its events no longer go
  // to the surface manager.
  shell_port_->bind(nullptr);
  // Must come before host_ is cleared, or the settings window's size and place would not be saved,
  // and before the runtime stops, because the plugins' shutdown runs on it.
  exit_cleanup();
  {
    std::lock_guard lock(autostart_mutex_);
    autostart_host_ = nullptr;
    // Cleared before tray_ is reset, since the listeners were registered by the tray. Taking the
    // lock first lets an emit that is going through the list finish.
    autostart_listeners_.clear();
  }
  {
    std::lock_guard lock(host_mutex_);
    // The lock waits for an emit or a quit task that is using the host at this moment; those that
    // come later find null and return.
    host_ = nullptr;
  }
  tray_.reset();
  if (entry_.instance) entry_.instance->listen({});
  // Every service stops while the windows still exist, so none of them announces anything to
  // closed surfaces; the command bodies first, as they wait for the runtime's tasks.
  command_waits_.join();
  runtime_.stop();
  plugin_desktop::close_plugin_desktop(plugin_desktop_);
}

// May run three times in one quit: on a command thread for the quit task, in windows_exit(), and
// in stop(), where host_ is null and the runtime has stopped, so both steps are skipped. The
// supervisor's shutdown must therefore bear being asked twice. It is waited for, so a scheduler
// thread of the runtime must not call this.
void DesktopSession::exit_cleanup() {
  save_settings_geometry_on_exit();
  // Once the exit event has stopped the runtime, the supervisor's shutdown has run.
  if (services_ && !runtime_.stopping()) runtime_.spawn(services_->plugins.supervisor->shutdown(services_->plugins.tasks)).wait();
}

void DesktopSession::spawn_quit_task(bool again) {
  // The clean-up blocks until the plugins have ended, so it is posted and the caller, such as the
  // tray, returns at once. The loop is told to end after that.
  boost::asio::post(command_waits_, [this, again] {
    exit_cleanup();
    std::lock_guard lock(host_mutex_);
    // Tested after the clean-up because the loop may have ended while it ran.
    if (!host_) return;
    if (again) host_->restart();
    else host_->exit(0);
  });
}

std::expected<void, std::string> DesktopSession::emit_autostart_changed(std::string_view payload) {
  std::lock_guard lock(autostart_mutex_);
  // The payload must be valid JSON: parse() throws on anything else, and the listeners below would
  // not be called. Without a host the listeners still hear of the change and the result is still
  // success.
  if (autostart_host_) autostart_host_->emit(std::string(autostart::changed_event), nlohmann::json::parse(payload));
  for (auto& listener : autostart_listeners_) listener(payload);
  return {};
}

std::expected<void, std::string> DesktopSession::emit_to_windows(std::string_view event,
                                                                 const nlohmann::ordered_json& payload) {
  // Held through the emit, so windows_exit() cannot clear host_ between the test and the call.
  std::lock_guard lock(host_mutex_);
  if (!host_) return std::unexpected(std::string("no windows yet"));
  host_->emit(std::string(event), plivor::json::to_plain(payload));
  return {};
}

std::expected<void, std::string> DesktopSession::emit_to_window(std::string_view label, std::string_view event,
                                                                const nlohmann::ordered_json& payload) {
  std::lock_guard lock(host_mutex_);
  if (!host_) return std::unexpected(std::string("no windows yet"));
  // Passes the payload on in its ordered form, while emit_to_windows() converts it first; an event
  // whose key order matters belongs on this path.
  host_->emit_ordered_to(std::string(label), std::string(event), payload);
  return {};
}

void DesktopSession::stop() {
  // The destructor calls this too, so a second call has to do nothing.
  if (stopped_) return;
  stopped_ = true;
  exit_cleanup();  // also when the loop never ran
  if (website_icons_) website_icons_->stop();  // a run ends at its next request
  // After a loop that has run, this and the next line repeat what windows_exit() did. They do the
  // work themselves when the loop never ran, in the same order: command bodies first, then the
  // runtime they may be waiting for.
  command_waits_.join();
  runtime_.stop();
  entry_.instance.reset();  // the next start becomes the first
}

}  // namespace plivor::app::lifecycle
