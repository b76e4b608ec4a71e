// plivor-dev desktop-run <plugin folder> [--seconds N] [--auto-show]: what plugin-run does, plus
// the real plugin UI store, event forwarder, desktop services and audio worker (on the default
// output), with a stand-in for the windows. It prints `event <name> <payload>` for every window
// event, `take <label> <items>` after each doorbell (taking as that window would), `notify
// <method> <params>` for every notification the desktop services send a plugin, and
// `audio output <rate> Hz <channels> ch` when the output opens. With --auto-show each new
// managed popup is reported "shown" as the notifications window would.
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "core/audio/audio_worker.hpp"
#include "core/plugin_ui/desktop_services.hpp"
#include "core/plugin_ui/plugin_event_forwarder.hpp"
#include "core/plugin_ui/window_takes.hpp"
#include "core/plugins/runtime/plugin_log.hpp"
#include "core/plugins/runtime/run_loop.hpp"
#include "core/runtime/runtime.hpp"
#include "tools/plivor-dev/command.hpp"
#include "tools/plivor-dev/event_printer.hpp"
#include "tools/plivor-dev/plugin_session.hpp"

namespace {

namespace asio = boost::asio;
namespace plugins = plivor::plugins;
namespace plugin_ui = plivor::plugin_ui;
using namespace asio::experimental::awaitable_operators;
using nlohmann::json;
using plivor::dev::print_line;

int run(std::span<const std::string_view> args);

const plivor::dev::Command command{
    "desktop-run", "<plugin folder> [--seconds N] [--auto-show]",
    "run one plugin with the plugin UI store, the desktop services and the audio worker, and print what the windows get",
    &run};

// The windows as this tool plays them: no flyout is ever open, a notifications window exists
// and is ready once made, and a doorbell that carries no items is answered by a take on the
// runtime, after the delivery has let go of its locks, as a window's own call would be.
class PrintedWindows final : public plugin_ui::SurfacePort {
 public:
  PrintedWindows(asio::any_io_executor executor, bool auto_show) : executor_(std::move(executor)), auto_show_(auto_show) {}

  std::shared_ptr<plugin_ui::PluginUiDelivery> delivery;
  std::shared_ptr<plugin_ui::DesktopServices> services;

  plugin_ui::Outcome with_surface_lock(const std::function<void(const std::optional<plugin_ui::OpenFlyout>&)>& work) override {
    std::lock_guard lock(mutex_);
    work(std::nullopt);
    return {};
  }
  plugin_ui::Outcome emit(std::string_view event, const json& payload) override {
    plivor::dev::print_event(event, payload);
    if (event == "plugin-ui-bar" && !payload.contains("items")) asio::post(executor_, [this] { take("bar"); });
    if (event == "managed-popups-changed" && auto_show_)
      asio::co_spawn(asio::make_strand(executor_), show_new(), asio::detached);
    return {};
  }
  std::expected<bool, std::string> notifications_exists() override { return window_.load(); }
  asio::awaitable<plugin_ui::Outcome> ensure_notifications() override {
    window_ = true;
    co_return plugin_ui::Outcome{};
  }
  asio::awaitable<plugin_ui::Outcome> conceal_notifications() override { co_return plugin_ui::Outcome{}; }
  std::expected<Held, std::string> hold_popup_unless_ready(json) override { return Held{}; }

 private:
  void take(std::string_view label) {
    auto items = plugin_ui::take_plugin_ui(*delivery, label);
    print_line("take " + std::string(label) + " " + (items ? items->dump() : "error " + items.error()));
  }
  asio::awaitable<void> show_new() {
    if (!services) co_return;
    auto popups = services->managed_popups();
    if (!popups) co_return;
    for (const auto& popup : *popups) {
      const auto id = popup.at("instanceId").get<std::uint64_t>();
      {
        std::lock_guard lock(mutex_);
        if (!reported_.insert(id).second) continue;
      }
      auto reported = co_await services->report_popup_event("notifications", id, "shown");
      if (!reported) print_line("report " + std::to_string(id) + " shown: " + reported.error());
    }
  }

  asio::any_io_executor executor_;
  bool auto_show_;
  std::mutex mutex_;
  std::set<std::uint64_t> reported_;
  std::atomic<bool> window_{false};
};

// Hands each desktop request on with the session's client replaced by one that prints every
// notification before it reaches the plugin.
class PrintedRequests final : public plugins::DesktopServices {
 public:
  PrintedRequests(std::shared_ptr<plugins::DesktopServices> inner, asio::any_io_executor executor)
      : inner_(std::move(inner)), executor_(std::move(executor)) {}

  bool offer(plugins::DesktopServiceRequest request) override {
    {
      std::lock_guard lock(mutex_);
      auto it = relays_.find(request.generation);
      if (it == relays_.end()) {
        auto ends = plugins::StdinQueue::make(executor_, plugins::stdin_queue_capacity);
        plugins::RpcClient relay(ends.senders[0], request.client.pending());
        // On a strand of its own: the races inside cancel their losing branch from the winning
        // one, and cancellation slots are not safe across scheduler threads.
        asio::co_spawn(asio::make_strand(executor_),
                       forward(std::move(ends.receiver), request.client, request.stopped, closing_), asio::detached);
        it = relays_.emplace(request.generation, std::move(relay)).first;
      }
      request.client = it->second;
    }
    return inner_->offer(std::move(request));
  }
  // Ends every relay, with what it still holds.
  void close() {
    closing_.cancel();
    std::lock_guard lock(mutex_);
    relays_.clear();
  }

 private:
  static asio::awaitable<void> forward(plugins::StdinQueue::Receiver lines, plugins::RpcClient client,
                                       plivor::runtime::CancellationToken stopped,
                                       plivor::runtime::CancellationToken closing) {
    for (;;) {
      auto next = co_await (lines.receive() || closing.wait());
      if (next.index() == 1) co_return;
      auto line = std::move(std::get<0>(next));
      if (!line) co_return;
      auto message = nlohmann::ordered_json::parse(*line, nullptr, false);
      if (message.is_discarded() || !message.contains("method")) continue;
      const std::string method = message["method"].get<std::string>();
      print_line("notify " + method + " " + message["params"].dump());
      if (stopped.is_cancelled()) continue;
      try {
        (void)co_await (client.notify_in_order(method, message["params"]) || stopped.wait());
      } catch (const std::exception&) {
      }
    }
  }

  std::shared_ptr<plugins::DesktopServices> inner_;
  asio::any_io_executor executor_;
  std::mutex mutex_;
  std::map<std::uint64_t, plugins::RpcClient> relays_;
  plivor::runtime::CancellationToken closing_;
};

int run(std::span<const std::string_view> args) {
  constexpr std::string_view flags[] = {"--auto-show"};
  auto parsed = plivor::dev::parse_run_args(args, flags);
  if (!parsed) return plivor::dev::usage_error(command);
  const bool auto_show = !parsed->flags.empty();
  const sigset_t stop_signals = plivor::dev::block_stop_signals();
  plivor::dev::log_to_stderr();
  plivor::runtime::Runtime runtime({2, 2});
  auto context = plivor::dev::prepare_plugin_run(parsed->folder, "desktop-run", runtime);
  if (!context) return 1;

  // The windows' side and the desktop services, as the program sets them up.
  auto windows = std::make_shared<PrintedWindows>(runtime.executor(), auto_show);
  auto delivery = std::make_shared<plugin_ui::PluginUiDelivery>();
  delivery->surfaces = windows;
  delivery->store = std::make_shared<plugin_ui::PluginUiCache>();
  windows->delivery = delivery;

  plivor::audio::AudioWorkerSetup audio;
  audio.executor = runtime.executor();
  audio.audio_config = [] { return plivor::config::AudioConfig{}; };
  audio.on_output_open = [](int rate, int channels) {
    print_line("audio output " + std::to_string(rate) + " Hz " + std::to_string(channels) + " ch");
  };
  auto worker = plivor::audio::start_audio_worker(std::move(audio));
  if (!worker) print_line("audio " + worker.error());
  plugin_ui::DesktopServices::Setup setup;
  if (worker) setup.audio = std::move(*worker);
  setup.surfaces = windows;
  setup.executor = runtime.executor();
  auto services = std::make_shared<plugin_ui::DesktopServices>(std::move(setup));
  windows->services = services;
  auto requests = plugin_ui::make_desktop_request_queue();
  auto printed_requests = std::make_shared<PrintedRequests>(std::move(requests.sender), runtime.executor());
  auto serving = runtime.spawn(services->run(requests.receiver));

  const std::string plugin_id = context->plugin_id();
  const auto logs = context->logs_dir();
  context->desktop = printed_requests;
  auto events = plivor::dev::print_plugin_events(runtime, context->events.subscribe());
  auto runtime_updates = plivor::dev::print_runtime_statuses(runtime, context->python);
  auto [snapshot, receiver] = context->events.subscribe_with_ui_snapshot();
  delivery->store->with([&](plugin_ui::PluginUiState& s) { s.replace_persistent(snapshot); });
  auto forwarding =
      runtime.spawn(plugin_ui::forward_plugin_events(*delivery, std::move(receiver), context->events.cache_only()));

  auto ends = plugins::ControlChannel::make(runtime.executor(), plugins::control_channel_capacity);
  auto stop = ends.senders[0];
  ends.senders.clear();
  auto task = runtime.spawn(plugins::run_plugin(std::move(*context), std::move(ends.receiver)));
  plivor::dev::run_until_stopped(task, stop, parsed->seconds, stop_signals);
  // The run's end closed the broadcast, which ends the forwarder and the printer; a short grace
  // for them, then everything still going is ended.
  const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while ((!forwarding.is_finished() || !events.is_finished()) && std::chrono::steady_clock::now() < grace)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (auto* t : {&forwarding, &serving, &events, &runtime_updates}) {
    t->abort();
    try {
      t->wait();
    } catch (const std::exception&) {
    }
  }
  printed_requests->close();
  windows->services.reset();
  services.reset();
  runtime.stop();
  windows->delivery.reset();  // it holds the windows back
  print_line("plugin log " + plugins::plugin_log_path(logs, plugin_id).string());
  return 0;
}

const plivor::dev::CommandRegistrar registrar{command};

}  // namespace
