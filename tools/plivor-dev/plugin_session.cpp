/*
 * Carries one plugin run from its command-line arguments to the removal of its temporary data
 * folder. The parsed folder goes into a run context whose logs and tools live under a fresh
 * directory, two spawned coroutines print what the plugin and its Python runtime report, and a
 * polling loop turns signals or a time limit into a stop and then an abort. Cleanup deletes that
 * directory, so it must come after the run has ended. Printed lines and log events share one
 * mutex.
 */
#include "tools/plivor-dev/plugin_session.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include <unistd.h>

#include "core/files/read_file.hpp"
#include "core/logging/filter.hpp"
#include "core/logging/json_line.hpp"
#include "core/logging/log.hpp"
#include "core/plugins/manifest/plugin_folder.hpp"
#include "core/plugins/runtime/plugin_log.hpp"
#include "core/providers/hub.hpp"
#include "tools/source_dir/source_dir.hpp"

namespace plivor::dev {

namespace fs = std::filesystem;

namespace {

// Held for both standard output and standard error, so a log event and a printed line do not mix
// when both go to one terminal.
std::mutex print_mutex;

class StderrLog final : public logging::Subscriber {
 public:
  explicit StderrLog(logging::Filter filter) : filter_(std::move(filter)) {}
  bool enabled(logging::Level level, std::string_view target) const override { return filter_.enabled(level, target); }
  void event(const logging::Event& event, std::span<const logging::SpanRecord* const> spans) override {
    // Formatted before the lock is taken, so other threads wait only for the write.
    const std::string line = logging::format_line(event, spans, std::chrono::system_clock::now());
    std::lock_guard lock(print_mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }

 private:
  logging::Filter filter_;
};

constexpr auto abort_after_stop = std::chrono::seconds(9);
// A plugin's log rotates at 1 MiB; the run's end shows its tail.
constexpr std::size_t plugin_log_read_cap = 2 * plugins::plugin_log_rotate_bytes;
constexpr std::size_t plugin_log_tail_lines = 200;

}  // namespace

void print_line(const std::string& text) {
  std::lock_guard lock(print_mutex);
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

void log_to_stderr() { logging::install_default(std::make_shared<StderrLog>(logging::Filter::from_env())); }

std::optional<RunArgs> parse_run_args(std::span<const std::string_view> args, std::span<const std::string_view> flags) {
  if (args.empty()) return std::nullopt;
  RunArgs out;
  // Made absolute at once, so a later change of working directory cannot alter which folder is
  // meant.
  out.folder = fs::absolute(fs::path(args[0]));
  for (std::size_t i = 1; i < args.size(); ++i) {
    // A trailing `--seconds` without a value, or a second one, fails this test and is a usage
    // error unless `flags` lists it.
    if (args[i] == "--seconds" && i + 1 < args.size() && !out.seconds) {
      // strtod needs a terminated string, which a view does not promise, hence the copy; text with
      // no leading number gives 0.
      out.seconds = std::strtod(std::string(args[++i]).c_str(), nullptr);
      // Written as a negated comparison so that NaN is refused along with 0 and negative values.
      if (!(*out.seconds > 0)) return std::nullopt;
    } else if (std::find(flags.begin(), flags.end(), args[i]) != flags.end()) {
      // Stores a view, not a copy, so the text behind `args` must outlive the result.
      out.flags.push_back(args[i]);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::optional<plugins::RunContext> prepare_plugin_run(const fs::path& folder, std::string_view name,
                                                      runtime::Runtime& runtime) {
  auto manifest = plugins::load_plugin_folder(folder);
  if (!manifest) {
    std::fprintf(stderr, "%s\n", manifest.error().text().c_str());
    return std::nullopt;
  }
  for (const auto& line : manifest->diagnostics) print_line("diagnostic " + line);

  std::string tmpl = (fs::temp_directory_path() / ("plivor-" + std::string(name) + "-XXXXXX")).string();
  // mkdtemp creates the directory and writes its final name over the X's in place, so `tmpl` holds
  // the real path only after this call.
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return std::nullopt;
  }
  const fs::path data_root = tmpl;
  print_line("data folder " + data_root.string());

  const fs::path source = plivor::source_dir();
  char exe[4096] = {};
  // readlink adds no terminator, so the path is built from the returned length; on failure
  // `exe_dir` stays empty.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  const fs::path exe_dir = n > 0 ? fs::path(std::string(exe, static_cast<std::size_t>(n))).parent_path() : fs::path();

  plugins::RunContext context;
  context.plugin_dir = folder;
  context.manifest = std::move(*manifest);
  context.data_root = data_root;
  context.options.uv_override = plugins::locate_uv_at_startup(source, exe_dir);
  // Under the data folder, so whatever is installed here goes away with the run.
  context.options.python_install_dir = data_root / "tools";
  // The environment variable wins over the checkout's SDK; with neither, `sdk_path` keeps its
  // default.
  if (const char* sdk = std::getenv("PLIVOR_SDK_PATH")) context.options.sdk_path = fs::path(sdk);
  else if (fs::is_directory(source / "resources" / "sdk" / "python")) context.options.sdk_path = source / "resources" / "sdk" / "python";
  context.diagnostics = std::make_shared<plugins::MalformedInputLog>(data_root / "logs", &plugins::log_plugin_input_adjusted);
  context.python = plugins::ManagedPythonRuntime::create(data_root / "tools", context.options.uv_override);
  context.providers = providers::ProviderHub::create(runtime, providers::make_provider_sources());
  context.events = plugins::PluginEventPublisher::create();
  return context;
}

bool finish_plugin_run(const fs::path& data_root, const fs::path& plugin_log) {
  // Read before the removal below, which would take the log with it if it lies under `data_root`.
  if (auto text = files::read_file(plugin_log, plugin_log_read_cap)) {
    std::vector<std::string_view> lines;
    // Without a further newline `end` is the text's size, which ends the loop. "a\n\nb\n" gives
    // "a", "" and "b", with no empty line for the final newline.
    for (std::size_t at = 0; at < text->size();) {
      const std::size_t end = std::min(text->find('\n', at), text->size());
      lines.emplace_back(text->data() + at, end - at);
      at = end + 1;
    }
    // With 250 lines, printing starts at index 50; with 200 or fewer, at 0.
    const std::size_t first = lines.size() > plugin_log_tail_lines ? lines.size() - plugin_log_tail_lines : 0;
    for (std::size_t i = first; i < lines.size(); ++i) print_line("log " + std::string(lines[i]));
  } else if (!text.error().missing()) {
    // A missing log is passed over silently, and no read error affects the result, which depends
    // on the removal alone.
    print_line("log not shown: " + text.error().what());
  }
  std::error_code ec;
  fs::remove_all(data_root, ec);
  if (ec) {
    std::fprintf(stderr, "plivor-dev: cannot remove the data folder %s: %s\n", data_root.c_str(), ec.message().c_str());
    return false;
  }
  print_line("removed data folder " + data_root.string());
  return true;
}

runtime::TaskHandle<void> print_plugin_events(runtime::Runtime& runtime, plugins::PluginEventReceiver receiver) {
  // The receiver is a parameter, not a capture: the coroutine frame keeps its parameters, while
  // captures would die with the temporary lambda.
  return runtime.spawn([](plugins::PluginEventReceiver receiver) -> boost::asio::awaitable<void> {
    for (;;) {
      auto event = co_await receiver.recv();
      if (!event) {
        // Only Closed ends the printer; after any other receive error it goes on to the next
        // event.
        if (std::holds_alternative<runtime::Closed>(event.error())) co_return;
        continue;
      }
      if (auto* added = std::get_if<plugins::plugin_event::Added>(&*event)) {
        print_line("added " + added->descriptor.plugin_id);
      } else if (auto* s = std::get_if<plugins::plugin_event::Status>(&*event)) {
        print_line("status " + std::string(json::enum_name(s->status)) + (s->error ? ": " + *s->error : ""));
      } else if (auto* ui = std::get_if<plugins::plugin_event::Ui>(&*event)) {
        print_line("ui " + ui->to_json().dump());
      }
    }
  }(std::move(receiver)));
}

runtime::TaskHandle<void> print_runtime_statuses(runtime::Runtime& runtime,
                                                 std::shared_ptr<plugins::ManagedPythonRuntime> python) {
  // The by-value pointer keeps the runtime alive while the coroutine exists; the loop has no exit
  // of its own, so the task runs until it is cancelled or something throws.
  return runtime.spawn([](std::shared_ptr<plugins::ManagedPythonRuntime> p) -> boost::asio::awaitable<void> {
    auto updates = p->subscribe_status();
    for (;;) {
      auto s = co_await updates.recv();
      if (s) print_line("runtime " + plugins::serialize_runtime_status(*s));
    }
  }(std::move(python)));
}

void run_until_stopped(runtime::TaskHandle<void>& task, plugins::ControlSender& stop, std::optional<double> seconds,
                       const sigset_t& stop_signals) {
  const auto started = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> stop_sent;
  bool aborted = false;
  while (!task.is_finished()) {
    timespec wait{0, 100'000'000};
    // Signals in the set must already be blocked in the process's threads, or they may be
    // delivered the usual way instead of being returned here. The 100 ms timeout lets the loop
    // recheck the task and the clock.
    const int sig = sigtimedwait(&stop_signals, nullptr, &wait);
    const auto now = std::chrono::steady_clock::now();
    const bool time_up = seconds && std::chrono::duration<double>(now - started).count() >= *seconds;
    // The first signal or the time limit sends Stop once. `time_up` stays true afterwards, so the
    // abort branch looks only at a new signal or the grace period: with 5 seconds given, Stop goes
    // out at about 5 s and the abort at about 14 s.
    if (!stop_sent && (sig > 0 || time_up)) {
      print_line("stopping");
      stop.try_send(plugins::control::Stop{});
      stop_sent = now;
    } else if (stop_sent && !aborted && (sig > 0 || now - *stop_sent >= abort_after_stop)) {
      print_line("aborting");
      task.abort();
      // Keeps abort from being repeated while the loop waits for the task to finish.
      aborted = true;
    }
  }
  try {
    // The task has already finished here; waiting collects its outcome and rethrows its failure,
    // if any.
    task.wait();
  } catch (const std::exception& e) {
    // An aborted run ends with the cancellation it was given; any other failure is printed.
    if (!aborted) print_line(std::string("run failed: ") + e.what());
  }
  stop.reset();
}

}  // namespace plivor::dev
