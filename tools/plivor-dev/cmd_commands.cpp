// plivor-dev commands: the command table, one row a line: <name> <sync|async|here> <window or -> <sub>.
// plivor-dev invoke [--with-plugins] <window> <command> [<args json>]: one call from that window
// through its grant and the dispatcher, with the program's shared state for $HOME/.plivor and no
// windows; prints the compact answer (exit 0) or "error: <text>" (exit 1). With --with-plugins
// the plugin supervisor runs over $HOME/.plivor/plugins first, and the call is made once every
// plugin folder's plugin has settled (running, failed or deactivated), within 60 s.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "app/commands/app_state.hpp"
#include "app/commands/command_table.hpp"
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
const plivor::dev::Command invoke_command{"invoke", "[--with-plugins] <window> <command> [<args json>]",
                                          "run one command as that window calls it, without windows (with the "
                                          "plugin supervisor running first)",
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
  const bool with_plugins = !args.empty() && args[0] == "--with-plugins";
  if (with_plugins) args = args.subspan(1);
  if (args.size() < 2 || args.size() > 3) return plivor::dev::usage_error(invoke_command);
  const std::string window(args[0]);
  const std::string name(args[1]);
  nlohmann::json arguments = nlohmann::json::object();
  if (args.size() == 3) {
    auto parsed = plivor::json::parse(args[2]);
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
  const auto catalog = plivor::i18n::load_locale(state->data_dir, state->current_config().language);
  const auto title = catalog.contains("settings.title") ? catalog.at("settings.title") : std::string("Settings");
  registry.manage(std::make_shared<surfaces::SurfaceManager>(title + " \u2013 plivor", std::nullopt, *framework,
                                                             [state] { return state->current_config(); }));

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
  stop_plugins();
  if (!answer) return fail(answer.error());
  const std::string out = plivor::json::to_compact(*answer);
  std::printf("%s\n", out.c_str());
  return 0;
}

}  // namespace

PLIVOR_DEV_COMMAND(list_command);
PLIVOR_DEV_COMMAND(invoke_command);
