// plivor-dev plugin-run <plugin folder> [--seconds N]: runs one plugin under its run loop with a
// temporary data folder and prints every status, UI event and managed-runtime status as it
// happens, and the program log's events (PLIVOR_LOG filters them) on standard error. Ctrl-C (or
// the end of N seconds) stops it in order, within 10 s: a run still going 9 s after the Stop, or
// at a second Ctrl-C, is aborted, which kills the plugin's whole tree. The data folder is kept
// and printed, with the plugin's log in logs/.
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

#include "core/logging/filter.hpp"
#include "core/logging/json_line.hpp"
#include "core/logging/log.hpp"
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

// The program log's events as JSON lines on standard error.
class StderrLog final : public plivor::logging::Subscriber {
 public:
  explicit StderrLog(plivor::logging::Filter filter) : filter_(std::move(filter)) {}
  bool enabled(plivor::logging::Level level, std::string_view target) const override {
    return filter_.enabled(level, target);
  }
  void event(const plivor::logging::Event& event, std::span<const plivor::logging::SpanRecord* const> spans) override {
    const std::string line = plivor::logging::format_line(event, spans, std::chrono::system_clock::now());
    std::lock_guard lock(print_mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }

 private:
  plivor::logging::Filter filter_;
};

constexpr auto abort_after_stop = std::chrono::seconds(9);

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
  const sigset_t stop_signals = plivor::dev::block_stop_signals();

  plivor::logging::install_default(std::make_shared<StderrLog>(plivor::logging::Filter::from_env()));

  plivor::runtime::Runtime runtime({2, 2});
  const fs::path source = PLIVOR_SOURCE_DIR;
  char exe[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  const fs::path exe_dir = n > 0 ? fs::path(std::string(exe, static_cast<std::size_t>(n))).parent_path() : fs::path();

  const std::string plugin_id = manifest->id;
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
  context.events = plugins::PluginEventPublisher::create();
  auto events = runtime.spawn([](plugins::PluginEventReceiver receiver) -> boost::asio::awaitable<void> {
    for (;;) {
      auto event = co_await receiver.recv();
      if (!event) {
        if (std::holds_alternative<plivor::runtime::Closed>(event.error())) co_return;
        continue;
      }
      if (auto* added = std::get_if<plugins::plugin_event::Added>(&*event)) {
        print_line("added " + added->descriptor.plugin_id);
      } else if (auto* s = std::get_if<plugins::plugin_event::Status>(&*event)) {
        print_line("status " + std::string(plugins::plugin_status_name(s->status)) + (s->error ? ": " + *s->error : ""));
      } else if (auto* ui = std::get_if<plugins::plugin_event::Ui>(&*event)) {
        print_line("ui " + ui->to_json().dump());
      }
    }
  }(context.events.subscribe()));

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
  std::optional<std::chrono::steady_clock::time_point> stop_sent;
  bool aborted = false;
  while (!task.is_finished()) {
    timespec wait{0, 100'000'000};
    const int sig = sigtimedwait(&stop_signals, nullptr, &wait);
    const auto now = std::chrono::steady_clock::now();
    const bool time_up = seconds && std::chrono::duration<double>(now - started).count() >= *seconds;
    if (!stop_sent && (sig > 0 || time_up)) {
      print_line("stopping");
      stop.try_send(plugins::control::Stop{});
      stop_sent = now;
    } else if (stop_sent && !aborted && (sig > 0 || now - *stop_sent >= abort_after_stop)) {
      print_line("aborting");
      task.abort();
      aborted = true;
    }
  }
  task.wait();
  stop.reset();
  runtime_updates.abort();
  events.wait();  // the run's end dropped the last publisher, which closes the broadcast
  print_line("plugin log " + plugins::plugin_log_path(data_root / "logs", plugin_id).string());
  return 0;
}

const plivor::dev::CommandRegistrar registrar{command};

}  // namespace
