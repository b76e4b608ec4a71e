#include "core/shortcuts/shortcut_worker.hpp"

#include <chrono>
#include <exception>

#include "core/logging/log.hpp"

namespace plivor::shortcuts {

namespace {

constexpr std::string_view worker_log_target = "plivor_core::platform::shortcuts::windows";
constexpr auto reap_interval = std::chrono::milliseconds(500);

using RequestChannel = providers::WorkerChannel<ShortcutWorkerRequest>;
using StartReport = providers::WorkerChannel<std::expected<void, std::string>>;

ShortcutError worker_lost(std::string_view action) { return ShortcutError::io(std::string(action), std::string(worker_lost_text)); }

void serve(ShortcutWorkerHandler& handler, ShortcutWorkerRequest& request) {
  // A reply nobody waits for any more is dropped.
  std::visit(
      [&](auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, ScanStartMenu>) (void)r.reply.send(handler.scan());
        else if constexpr (std::is_same_v<R, ExtractIcon>) (void)r.reply.send(handler.extract_icon(r.source));
        else if constexpr (std::is_same_v<R, OpenItem>) (void)r.reply.send(handler.open_item(r.launch));
        else (void)r.reply.send(handler.open_in_browser(r.url));
      },
      request);
}

void worker_main(RequestChannel::Receiver requests, StartReport::Sender report,
                 const std::function<std::expected<std::unique_ptr<ShortcutWorkerHandler>, std::string>()>& make) {
  std::unique_ptr<ShortcutWorkerHandler> handler;
  try {
    auto made = make();
    if (!made) {
      (void)report.send(std::unexpected(std::move(made.error())));
      return;
    }
    handler = std::move(*made);
  } catch (const std::exception& e) {
    (void)report.send(std::unexpected(std::string(e.what())));
    return;
  }
  if (!report.send({})) return;  // the starter is gone
  report = StartReport::Sender();
  for (;;) {
    std::optional<ShortcutWorkerRequest> request;
    if (handler->has_children()) {
      auto [waited, item] = requests.recv_until(std::chrono::steady_clock::now() + reap_interval);
      if (waited == providers::ChannelWait::disconnected) break;
      if (waited == providers::ChannelWait::timed_out) {
        handler->reap_children();
        continue;
      }
      request = std::move(item);
    } else {
      request = requests.recv();
      if (!request) break;
    }
    try {
      serve(*handler, *request);
      handler->reap_children();
    } catch (const std::exception& e) {
      logging::error(worker_log_target, "shortcut worker stopped by a failed request", {{"error", e}});
      return;
    } catch (...) {
      logging::error(worker_log_target, "shortcut worker stopped by a failed request");
      return;
    }
  }
  handler->reap_children();
}

class WorkerPlatform final : public ShortcutPlatform {
 public:
  WorkerPlatform(RequestChannel::Sender requests, ShortcutWorkerSetup setup)
      : requests_(std::move(requests)), setup_(std::move(setup)) {}

  std::expected<std::vector<InstalledApp>, ShortcutError> scan_apps() const override {
    return exchange<std::vector<InstalledApp>>(scan_action, [](auto reply) { return ScanStartMenu{std::move(reply)}; });
  }
  std::expected<ShortcutTarget, ShortcutError> describe_path(const std::string& path) const override {
    return setup_.describe_path(path);
  }
  std::expected<std::optional<std::string>, ShortcutError> native_icon(const IconSource& source) const override {
    return exchange<std::optional<std::string>>(icon_action, [&](auto reply) { return ExtractIcon{std::move(reply), source}; });
  }
  std::expected<void, ShortcutError> open(const LaunchData& launch) const override {
    return exchange<void>(open_action, [&](auto reply) { return OpenItem{std::move(reply), launch}; });
  }
  ShortcutTarget describe_special(config::SpecialShortcut kind) const override { return setup_.describe_special(kind); }
  std::expected<void, ShortcutError> open_url(const std::string& url) const override {
    return exchange<void>(browser_action, [&](auto reply) { return OpenInBrowser{std::move(reply), url}; });
  }

 private:
  template <class T, class Make>
  std::expected<T, ShortcutError> exchange(std::string_view action, Make make) const {
    auto [reply, answer] = providers::WorkerChannel<std::expected<T, ShortcutError>>::create();
    if (!requests_.send(make(std::move(reply)))) return std::unexpected(worker_lost(action));
    auto value = answer.recv();
    if (!value) return std::unexpected(worker_lost(action));
    return std::move(*value);
  }

  mutable RequestChannel::Sender requests_;
  ShortcutWorkerSetup setup_;
};

}  // namespace

std::expected<std::shared_ptr<ShortcutPlatform>, std::string> start_shortcut_worker_with(ShortcutWorkerSetup setup) {
  auto [requests_tx, requests_rx] = RequestChannel::create();
  auto [report_tx, report_rx] = StartReport::create();
  // std::function needs a copyable body: the one receiver travels in a shared box.
  auto receiver = std::make_shared<RequestChannel::Receiver>(std::move(requests_rx));
  auto make = setup.make_handler;
  auto started = setup.start_thread(shortcut_worker_thread_name,
                                    [receiver, report = std::move(report_tx), make]() mutable {
                                      RequestChannel::Receiver own(std::move(*receiver));
                                      receiver.reset();
                                      worker_main(std::move(own), std::move(report), make);
                                    });
  if (!started) return std::unexpected(std::move(started.error()));
  auto report = report_rx.recv();
  if (!report) return std::unexpected(std::string("the shortcut worker stopped during startup"));
  if (!*report) return std::unexpected(std::move(report->error()));
  return std::make_shared<WorkerPlatform>(std::move(requests_tx), std::move(setup));
}

}  // namespace plivor::shortcuts
