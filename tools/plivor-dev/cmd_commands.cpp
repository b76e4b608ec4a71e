// plivor-dev commands: the command table, one row a line: <name> <sync|async|here> <window or -> <sub>.
// plivor-dev invoke <window> <command> [<args json>]: one call from that window through its grant
// and the dispatcher, with the program's shared state for $HOME/.plivor and no windows; prints
// the compact answer (exit 0) or "error: <text>" (exit 1).
#include <cstdio>
#include <cstdlib>
#include <string>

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
#include "tools/plivor-dev/command.hpp"

namespace {

namespace commands = plivor::app::commands;
namespace surfaces = plivor::app::surfaces;
namespace lifecycle = plivor::app::lifecycle;

int list(std::span<const std::string_view> args);
int invoke(std::span<const std::string_view> args);

const plivor::dev::Command list_command{"commands", "", "list the command table: name, run mode, window use, owning subsystem",
                                        &list};
const plivor::dev::Command invoke_command{"invoke", "<window> <command> [<args json>]",
                                          "run one command as that window calls it, without windows", &invoke};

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

int invoke(std::span<const std::string_view> args) {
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
  auto state = std::make_shared<commands::AppState>();
  state->data_dir = paths->data_dir;
  if (auto watcher = plivor::config::ConfigWatcher::spawn(paths->data_dir); watcher) state->config = *watcher;
  else return fail(watcher.error().message());
  plivor::app::host::StateRegistry registry;
  registry.manage(state);
  commands::MemoryProbe probe;
  if (const char* mode = std::getenv("PLIVOR_MEMORY_PROBE"); mode && lifecycle::mode_from_name(mode))
    probe.mode = *lifecycle::mode_from_name(mode);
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
  commands::Dispatcher dispatcher({&bodies, {}, {}});
  commands::bind_own_commands(dispatcher);
  surfaces::bind_surface_commands(dispatcher);

  std::optional<commands::CommandResult> answer;
  plivor::app::host::Invocation call{name, window, std::move(arguments), false, &registry,
                                     [&answer](commands::CommandResult result) { answer = std::move(result); }};
  if (!dispatcher.invoke(call) || !answer) return fail("Command " + name + " not found");
  if (!*answer) return fail(answer->error());
  const std::string out = plivor::json::to_compact(**answer);
  std::printf("%s\n", out.c_str());
  return 0;
}

}  // namespace

PLIVOR_DEV_COMMAND(list_command);
PLIVOR_DEV_COMMAND(invoke_command);
