// plivor-dev commands: the command table, one row a line: <name> <sync|async|here> <window or -> <sub>.
// plivor-dev invoke [--with-plugins] [--events] <window> <command> [<args json>]: one call from that
// window through its grant and the dispatcher, with the program's shared state for $HOME/.plivor
// and no windows; prints the compact answer (exit 0) or "error: <text>" (exit 1). With
// --with-plugins the plugin supervisor runs over $HOME/.plivor/plugins first, and the call is made
// once every plugin folder's plugin has settled (running, failed or deactivated), within 60 s.
// With --events the configuration change listener runs beside the call, over windows that are
// stood in for: before the answer, in the order they happened, each event it sends prints as
// "event <name> <compact payload>", each retitle as "title <label> <text>" and each call it makes
// of the platform layer as "platform <call> <compact args>"; the answer waits until it has handled
// every change the call published (at most 60 s). Arguments given as "-" are read from stdin
// (for documents larger than one command-line argument may be).
#include <algorithm>
#include <iostream>
#include <iterator>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "app/commands/app_state.hpp"
#include "app/commands/command_table.hpp"
#include "app/commands/config_listener.hpp"
#include "app/lifecycle/startup.hpp"
#include "core/json/codec.hpp"
#include "tools/plivor-dev/event_printer.hpp"
#include "tools/plivor-dev/plugin_session.hpp"
#include "app/commands/dispatcher.hpp"
#include "core/i18n/locale.hpp"
#include "app/commands/own_commands.hpp"
#include "app/context/grant.hpp"
#include "app/lifecycle/legal_commands.hpp"
#include "app/lifecycle/paths.hpp"
#include "app/surfaces/headless_framework.hpp"
#include "app/surfaces/surface_commands.hpp"
#include "app/surfaces/surface_manager.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/plugins/supervisor/status.hpp"
#include "core/plugins/supervisor/supervisor.hpp"
#include "core/runtime/runtime.hpp"
#include "core/shortcuts/shortcut_service.hpp"
#include "tools/plivor-dev/command.hpp"

namespace {

namespace commands = plivor::app::commands;
namespace surfaces = plivor::app::surfaces;
namespace lifecycle = plivor::app::lifecycle;
namespace diagnostics = plivor::app::diagnostics;

int list(std::span<const std::string_view> args);
int invoke(std::span<const std::string_view> args);

const plivor::dev::Command list_command{"commands", "", "list the command table: name, run mode, window use, owning subsystem",
                                        &list};
const plivor::dev::Command invoke_command{"invoke", "[--with-plugins] [--events] <window> <command> [<args json> | -]",
                                          "run one command as that window calls it, without windows (with the "
                                          "plugin supervisor running first; with the change listener's events "
                                          "and platform calls printed)",
                                          &invoke};

int list(std::span<const std::string_view> args) {
  if (!args.empty()) return plivor::dev::usage_error(list_command);
  for (const auto& row : commands::command_table()) {
    const std::string_view window = row.window.empty() ? std::string_view("-") : row.window;
    const std::string_view run = commands::run_mode_name(row.run);
    std::printf("%.*s %.*s %.*s %d\n", static_cast<int>(row.name.size()), row.name.data(), static_cast<int>(run.size()),
                run.data(), static_cast<int>(window.size()), window.data(), row.sub);
  }
  return 0;
}

int fail(const std::string& text) {
  std::printf("error: %s\n", text.c_str());
  return 1;
}

// The windows and the platform layer as the change listener sees them: the bar and the settings
// window exist, nothing was ever docked, and every call is printed and succeeds.
class RecordingPort final : public commands::ShellPort {
 public:
  bool has_window(std::string_view) override { return true; }
  boost::asio::awaitable<commands::PortResult> set_window_title(std::string label, std::string title) override {
    plivor::dev::print_line("title " + label + " " + title);
    co_return commands::PortResult{};
  }
  boost::asio::awaitable<std::expected<bool, std::string>> apply_monitor_preference() override {
    platform_call("apply_monitor_topology", {{"inventory", nullptr}, {"reason", "preference"}});
    co_return false;
  }
  boost::asio::awaitable<commands::PortResult> clear_overlays_before_edge_move(plivor::config::BarPosition edge) override {
    platform_call("clear_overlays_before_edge_move", {{"edge", std::string(plivor::json::enum_name(edge))}});
    co_return commands::PortResult{};
  }
  commands::PortResult schedule_appbar_update(std::optional<plivor::app::platform::AppBarDock> dock) override {
    nlohmann::ordered_json request = nullptr;
    if (dock) {
      const auto& r = dock->rect;
      request = {{"edge", std::string(plivor::json::enum_name(dock->edge))},
                 {"rect", {{"x", r.x}, {"y", r.y}, {"width", r.w}, {"height", r.h}}}};
    }
    platform_call("schedule_appbar_update", {{"label", "bar"}, {"dock", std::move(request)}, {"measurement", nullptr}});
    return {};
  }
  commands::PortResult schedule_window_level_update(plivor::app::platform::WindowLevel level) override {
    platform_call("schedule_window_level_update", {{"label", "bar"}, {"level", static_cast<int>(level)}});
    return {};
  }
  std::expected<std::optional<plivor::app::platform::AppBarDock>, std::string> stored_bar_dock() override {
    return std::nullopt;
  }
  bool clear_fullscreen_flag() override { return false; }
  bool fullscreen_flag() override { return false; }

 private:
  static void platform_call(std::string_view call, const nlohmann::ordered_json& args) {
    plivor::dev::print_line("platform " + std::string(call) + " " + args.dump());
  }
};

// How many changes the listener has handled (or lost), for the wait before the answer.
struct HandledCount {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t count = 0;
  void add(std::uint64_t n) {
    {
      std::lock_guard lock(mutex);
      count += n;
    }
    changed.notify_all();
  }
};

constexpr auto plugin_start_limit = std::chrono::seconds(60);
constexpr auto answer_limit = std::chrono::seconds(60);

// Until every folder the supervisor starts has settled.
std::string wait_for_plugins(plivor::plugins::PluginSupervisor& supervisor, const std::filesystem::path& data_dir) {
  using plivor::plugins::settles;
  const std::size_t folders = plivor::plugins::scan_plugin_folders(data_dir / "plugins").size();
  const auto deadline = std::chrono::steady_clock::now() + plugin_start_limit;
  for (;;) {
    const auto plugins = supervisor.known_plugins();
    const auto done = static_cast<std::size_t>(
        std::count_if(plugins.begin(), plugins.end(), [](const auto& p) { return settles(p.status); }));
    if (done >= folders && done == plugins.size()) return {};
    if (std::chrono::steady_clock::now() >= deadline) {
      std::string waiting;
      for (const auto& p : plugins)
        if (!settles(p.status)) waiting += (waiting.empty() ? "" : ", ") + p.id;
      return "the plugins did not start within 60 s" + (waiting.empty() ? std::string() : ": " + waiting);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int invoke(std::span<const std::string_view> args) {
  bool with_plugins = false, with_events = false;
  for (; !args.empty() && args[0].starts_with("--"); args = args.subspan(1)) {
    if (args[0] == "--with-plugins") with_plugins = true;
    else if (args[0] == "--events") with_events = true;
    else return plivor::dev::usage_error(invoke_command);
  }
  if (args.size() < 2 || args.size() > 3) return plivor::dev::usage_error(invoke_command);
  const std::string window(args[0]);
  const std::string name(args[1]);
  nlohmann::json arguments = nlohmann::json::object();
  if (args.size() == 3) {
    std::string text(args[2]);
    if (text == "-") text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    auto parsed = plivor::json::parse(text);
    if (!parsed) return fail("the arguments are not JSON: " + parsed.error().what());
    arguments = std::move(*parsed);
  }
  if (auto granted = plivor::app::context::CommandGrant::check(name, window, plivor::app::context::CallOrigin::local);
      !granted)
    return fail(granted.error());

  auto paths = plivor::app::lifecycle::PlivorPaths::from_environment();
  if (!paths) return fail(paths.error());
  // Declared before what uses it, so it stops after the call, the supervisor's shutdown and the
  // configuration watcher, whose reads run on it.
  plivor::runtime::Runtime runtime({2, 2});
  auto state = std::make_shared<commands::AppState>();
  state->data_dir = paths->data_dir;
  plivor::app::host::StateRegistry registry;
  std::optional<plivor::plugins::StartedPlugins> plugins;
  if (with_plugins) {
    plivor::plugins::SupervisorServices services;
    services.events = plivor::plugins::PluginEventPublisher::create();
    auto started = plivor::plugins::start_config_and_supervisor(runtime.executor(), runtime.token(), paths->data_dir,
                                                                plivor::dev::supervisor_options(paths->data_dir),
                                                                std::move(services));
    if (!started) return fail(started.error().message());
    plugins = std::move(*started);
    state->config = plugins->config;
    state->supervisor = plugins->supervisor;
    state->python = plugins->supervisor->python();
    registry.manage(plugins->supervisor);
  } else if (auto watcher = plivor::config::ConfigWatcher::spawn(paths->data_dir); watcher) {
    state->config = *watcher;
  } else {
    return fail(watcher.error().message());
  }
  auto stop_plugins = [&] {
    if (plugins) runtime.spawn(plugins->supervisor->shutdown(std::move(plugins->tasks))).wait();
    plugins.reset();
  };
  if (plugins) {
    if (auto waited = wait_for_plugins(*plugins->supervisor, paths->data_dir); !waited.empty()) {
      stop_plugins();
      return fail(waited);
    }
  }
  auto shortcuts = plivor::shortcuts::start_shortcut_service(paths->data_dir);
  if (!shortcuts) {
    stop_plugins();
    return fail(shortcuts.error());
  }
  state->shortcuts = std::move(*shortcuts);
  state->spawn = [&runtime](boost::asio::awaitable<void> task) { runtime.spawn(std::move(task)); };
  registry.manage(state);
  commands::MemoryProbe probe;
  if (const char* mode = std::getenv("PLIVOR_MEMORY_PROBE"); mode && diagnostics::mode_from_name(mode))
    probe.mode = *diagnostics::mode_from_name(mode);
  registry.manage(std::make_shared<commands::MemoryProbe>(probe));
  auto framework = surfaces::make_headless_framework();
  const auto title = lifecycle::settings_title(plivor::i18n::load_locale(state->data_dir, state->current_config().language));
  registry.manage(std::make_shared<surfaces::SurfaceManager>(title, std::nullopt, *framework,
                                                             [state] { return state->current_config(); }));

  // The listener is subscribed before the call, and a counter beside it tells what the call published.
  auto handled = std::make_shared<HandledCount>();
  std::optional<plivor::config::ConfigChannel::Receiver> published;
  if (with_events) {
    commands::ConfigListenerServices listener;
    listener.data_dir = state->data_dir;
    listener.current_config = [state] { return state->current_config(); };
    listener.emit = [](std::string_view event, const nlohmann::ordered_json& payload) -> commands::PortResult {
      plivor::dev::print_event(event, payload);
      return {};
    };
    listener.port = std::make_shared<RecordingPort>();
    listener.settings_title = [](const plivor::i18n::LocaleCatalog& catalog) { return lifecycle::settings_title(catalog); };
    listener.handled = [handled](std::uint64_t n) { handled->add(n); };
    state->emit = [](std::string_view event, const nlohmann::ordered_json& payload) { plivor::dev::print_event(event, payload); };
    published.emplace(state->config->subscribe());
    runtime.spawn(commands::run_config_listener(state->config->subscribe(), std::move(listener)));
  }

  plivor::app::host::CommandDispatcher bodies;
  plivor::app::lifecycle::add_legal_commands(
      bodies, {state->data_dir, state->config,
               [](std::string_view, const nlohmann::ordered_json&) { return std::expected<void, std::string>(); }, [] {}});
  // Asynchronous rows run on the runtime, where the supervisor's tasks run too.
  commands::Dispatcher dispatcher({&bodies, runtime.executor(), {}, nullptr, &runtime});
  commands::bind_own_commands(dispatcher);
  surfaces::bind_surface_commands(dispatcher);

  // Shared with the reply, which may still come after a wait that gave up.
  auto answered = std::make_shared<std::promise<commands::CommandResult>>();
  auto answer_future = answered->get_future();
  plivor::app::host::Invocation call{name, window, std::move(arguments), false, &registry,
                                     [answered](commands::CommandResult result) { answered->set_value(std::move(result)); }};
  if (!dispatcher.invoke(call)) {
    stop_plugins();
    return fail("Command " + name + " not found");
  }
  if (answer_future.wait_for(answer_limit) != std::future_status::ready) {
    stop_plugins();
    return fail("Command " + name + " did not answer within 60 s");
  }
  auto answer = answer_future.get();
  if (published) {
    std::uint64_t changes = 0;
    for (;;) {
      auto next = published->try_recv();
      if (next) ++changes;
      else if (const auto* lag = std::get_if<plivor::runtime::Lagged>(&next.error())) changes += lag->missed;
      else break;
    }
    std::unique_lock lock(handled->mutex);
    if (!handled->changed.wait_for(lock, answer_limit, [&] { return handled->count >= changes; })) {
      lock.unlock();
      stop_plugins();
      return fail("the change listener did not handle the call's changes within 60 s");
    }
  }
  stop_plugins();
  if (!answer) return fail(answer.error());
  const std::string out = plivor::json::to_compact(*answer);
  std::printf("%s\n", out.c_str());
  return 0;
}

}  // namespace

PLIVOR_DEV_COMMAND(list_command);
PLIVOR_DEV_COMMAND(invoke_command);
