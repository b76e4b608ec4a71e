// plivor-dev plugin-run <plugin folder> [--seconds N]: runs one plugin under its run loop with a
// temporary data folder and prints every status, UI event and managed-runtime status as it
// happens. Ctrl-C (or the end of N seconds) stops it in order; the data folder is kept and
// printed, with the plugin's log in logs/.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <unistd.h>

#include <boost/asio/this_coro.hpp>

#include "core/plugins/rpc/malformed_input.hpp"
#include "core/plugins/manifest/plugin_folder.hpp"
#include "core/plugins/runtime/plugin_log.hpp"
#include "core/plugins/runtime/run_loop.hpp"
#include "core/providers/hub.hpp"
#include "core/runtime/runtime.hpp"
#include "tools/plivor-dev/command.hpp"

namespace {

namespace fs = std::filesystem;
namespace plugins = plivor::plugins;

int run(std::span<const std::string_view> args);

const plivor::dev::Command command{"plugin-run", "<plugin folder> [--seconds N]",
                                   "run one plugin under its run loop and print its statuses and UI events", &run};

std::mutex print_mutex;
void print_line(const std::string& text) {
  std::lock_guard lock(print_mutex);
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

int run(std::span<const std::string_view> args) {
  if (args.empty() || (args.size() != 1 && args.size() != 3)) return plivor::dev::usage_error(command);
  std::optional<double> seconds;
  if (args.size() == 3) {
    if (args[1] != "--seconds") return plivor::dev::usage_error(command);
    seconds = std::strtod(std::string(args[2]).c_str(), nullptr);
    if (!(*seconds > 0)) return plivor::dev::usage_error(command);
  }
  const fs::path folder = fs::absolute(fs::path(args[0]));
  auto manifest = plugins::load_plugin_folder(folder);
  if (!manifest) {
    std::fprintf(stderr, "%s\n", manifest.error().text().c_str());
    return 1;
  }
  for (const auto& line : manifest->diagnostics) print_line("diagnostic " + line);

  std::string tmpl = (fs::temp_directory_path() / "plivor-plugin-run-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path data_root = tmpl;
  print_line("data folder " + data_root.string());

  // Signals are taken by this thread only: block them before the runtime's threads exist.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  plivor::runtime::Runtime runtime({2, 2});
  const fs::path source = PLIVOR_SOURCE_DIR;
  char exe[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  const fs::path exe_dir = n > 0 ? fs::path(std::string(exe, static_cast<std::size_t>(n))).parent_path() : fs::path();

  plugins::RunContext context;
  context.plugin_dir = folder;
  context.manifest = std::move(*manifest);
  context.data_root = data_root;
  context.options.uv_override = plugins::locate_uv_at_startup(source, exe_dir);
  context.options.python_install_dir = data_root / "tools";
  if (const char* sdk = std::getenv("PLIVOR_SDK_PATH")) context.options.sdk_path = fs::path(sdk);
  else if (fs::is_directory(source / "resources" / "sdk" / "python")) context.options.sdk_path = source / "resources" / "sdk" / "python";
  context.diagnostics = std::make_shared<plugins::MalformedInputLog>(data_root / "logs", &plugins::log_plugin_input_adjusted);
  context.python = plugins::ManagedPythonRuntime::create(data_root / "tools", context.options.uv_override);
  context.providers = plivor::providers::ProviderHub::create(runtime, plivor::providers::make_provider_sources());
  context.events.added = [](const plugins::PluginManifest& m) { print_line("added " + m.id); };
  context.events.status = [](std::string_view, plugins::PluginStatus s, std::optional<std::string> error) {
    print_line("status " + std::string(plugins::plugin_status_name(s)) + (error ? ": " + *error : ""));
  };
  context.events.ui = [](plugins::UiEvent e) { print_line("ui " + e.to_json().dump()); };

  auto python = context.python;
  auto runtime_updates = runtime.spawn([](std::shared_ptr<plugins::ManagedPythonRuntime> p) -> boost::asio::awaitable<void> {
    auto updates = p->subscribe_status();
    for (;;) {
      auto s = co_await updates.recv();
      if (s) print_line("runtime " + plugins::serialize_runtime_status(*s));
    }
  }(python));

  auto ends = plugins::ControlChannel::make(runtime.executor(), plugins::control_channel_capacity);
  auto stop = ends.senders[0];
  ends.senders.clear();
  auto task = runtime.spawn(plugins::run_plugin(std::move(context), std::move(ends.receiver)));

  const auto started = std::chrono::steady_clock::now();
  bool stop_sent = false;
  while (!task.is_finished()) {
    timespec wait{0, 100'000'000};
    const int sig = sigtimedwait(&stop_signals, nullptr, &wait);
    const bool time_up = seconds && std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >= *seconds;
    if (!stop_sent && (sig > 0 || time_up)) {
      print_line("stopping");
      stop.try_send(plugins::control::Stop{});
      stop_sent = true;
    }
  }
  task.wait();
  stop.reset();
  runtime_updates.abort();
  print_line("plugin log " + (data_root / "logs" / ("plugin-" + folder.filename().string() + ".log")).string());
  return 0;
}

const plivor::dev::CommandRegistrar registrar{command};

}  // namespace
