// plivor-dev update install --home <folder> --pubkey <minisign .pub file> --expected <version>
//     [--ca <pem>] [--current <version>]
// Runs `install_update` with the real updater against PLIVOR_UPDATE_ENDPOINT (the feed of this
// build when unset), trusting the CA file instead of the system's store when one is given. The
// rest of the program is stood in for: stopping the plugins prints "plugins stopped", the native
// release prints "native state released", and the installer records the package and prints
// "installer received <n> bytes sha256 <hex>". Prints every event as "event update-progress
// <json>", every log line at info and above as "log <LEVEL> <message>", then the answer as JSON
// (exit 0) or "error: <text>" (exit 1). The running version is this build's unless --current
// names one.
// plivor-dev update check [--pubkey <file>] [--ca <pem>] [--current <version>]: runs
// `check_update` the same way; preparing the notifications window prints "notifications
// prepared". The feed's key is this build's unless --pubkey names one.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "app/commands/app_state.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/commands/update.hpp"
#include "app/context/app_context.hpp"
#include "app/lifecycle/context_thread.hpp"
#include "core/json/writer.hpp"
#include "core/logging/log.hpp"
#include "core/hash/sha256.hpp"
#include "plivor/version.hpp"
#include "tools/plivor-dev/command.hpp"
#include "tools/plivor-dev/event_printer.hpp"
#include "tools/plivor-dev/plugin_session.hpp"

namespace {

namespace commands = plivor::app::commands;
namespace logging = plivor::logging;

int run(std::span<const std::string_view> args);

const plivor::dev::Command command{
    "update",
    "install --home <folder> --pubkey <minisign .pub file> --expected <version> [--ca <pem>] [--current <version>] | "
    "check [--pubkey <file>] [--ca <pem>] [--current <version>]",
    "run install_update or check_update with the real updater against PLIVOR_UPDATE_ENDPOINT, the rest of the program "
    "stood in for",
    &run};

// Prints each log line at info and above as it is written.
class PrintedLog final : public logging::Subscriber {
 public:
  bool enabled(logging::Level level, std::string_view) const override { return level >= logging::Level::info; }
  void event(const logging::Event& e, std::span<const logging::SpanRecord* const>) override {
    static constexpr const char* names[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};
    plivor::dev::print_line(std::string("log ") + names[static_cast<int>(e.level)] + " " + std::string(e.message));
  }
};

class PrintedInstaller final : public plivor::app::updater::Installer {
 public:
  std::expected<void, std::string> install(std::string package) override {
    plivor::dev::print_line("installer received " + std::to_string(package.size()) + " bytes sha256 " +
                            plivor::hash::sha256_hex(package));
    return {};
  }
};

int fail(const std::string& text) {
  std::printf("error: %s\n", text.c_str());
  return 1;
}

int run(std::span<const std::string_view> args) {
  if (args.empty() || (args[0] != "install" && args[0] != "check") || args.size() % 2 != 1)
    return plivor::dev::usage_error(command);
  const bool install = args[0] == "install";
  std::map<std::string, std::string, std::less<>> options;
  for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
    const std::string_view flag = args[i];
    if (flag != "--home" && flag != "--pubkey" && flag != "--expected" && flag != "--ca" && flag != "--current")
      return plivor::dev::usage_error(command);
    options[std::string(flag)] = std::string(args[i + 1]);
  }
  if (install)
    for (const char* required : {"--home", "--pubkey", "--expected"})
      if (!options.contains(required)) return plivor::dev::usage_error(command);
  if (!install && (options.contains("--home") || options.contains("--expected"))) return plivor::dev::usage_error(command);
  std::ostringstream key;
  if (options.contains("--pubkey")) {
    std::ifstream key_file(options["--pubkey"], std::ios::binary);
    if (!key_file) return fail("cannot read " + options["--pubkey"]);
    key << key_file.rdbuf();
  }

  const auto context = plivor::app::lifecycle::build_context_on_thread();
  if (!context) return fail(context.error());
  logging::install_default(std::make_shared<PrintedLog>());

  plivor::runtime::Runtime runtime({2, 2});
  auto state = std::make_shared<commands::AppState>();
  if (install) state->data_dir = std::filesystem::path(options["--home"]) / ".plivor";
  auto services = std::make_shared<commands::UpdateServices>();
  services->config = commands::updater_config_from_context(
      context->updater, options.contains("--current") ? options["--current"] : std::string(plivor::version_text));
  if (options.contains("--pubkey")) services->config.pubkey = key.str();
  if (options.contains("--ca")) services->config.ca_file = options["--ca"];
  services->installer = std::make_shared<PrintedInstaller>();
  services->runtime = &runtime;
  services->emit = [](std::string_view event, const nlohmann::ordered_json& payload) {
    plivor::dev::print_event(event, payload);
  };
  services->stop_plugins = []() -> boost::asio::awaitable<void> {
    plivor::dev::print_line("plugins stopped");
    co_return;
  };
  // No windows here: the job runs on a thread of its own, as it would on the main thread.
  services->post_to_main = [](std::function<void()> job) -> std::expected<void, std::string> {
    std::thread(std::move(job)).join();
    return {};
  };
  services->release_native_state = []() -> std::expected<void, std::string> {
    plivor::dev::print_line("native state released");
    return {};
  };
  services->environment = [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  services->ensure_notifications = []() -> boost::asio::awaitable<std::expected<void, std::string>> {
    plivor::dev::print_line("notifications prepared");
    co_return std::expected<void, std::string>();
  };
  plivor::app::host::StateRegistry registry;
  registry.manage(state);
  registry.manage(services);
  commands::Dispatcher dispatcher({nullptr, runtime.executor(), {}});
  commands::bind_update_commands(dispatcher);

  auto answered = std::make_shared<std::promise<commands::CommandResult>>();
  auto answer_future = answered->get_future();
  nlohmann::json call_args = nlohmann::json::object();
  if (install) call_args["expectedVersion"] = options["--expected"];
  plivor::app::host::Invocation call{install ? "install_update" : "check_update", "bar", std::move(call_args), false, &registry,
                                     [answered](commands::CommandResult result) { answered->set_value(std::move(result)); }};
  dispatcher.invoke(call);
  auto answer = answer_future.get();
  runtime.stop();
  if (!answer) return fail(answer.error());
  std::printf("%s\n", plivor::json::to_compact(*answer).c_str());
  return 0;
}

}  // namespace

PLIVOR_DEV_COMMAND(command);
