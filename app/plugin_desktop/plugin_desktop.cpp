#include "app/plugin_desktop/plugin_desktop.hpp"

#include "app/plugin_desktop/managed_surface_port.hpp"
#include "core/audio/audio_worker.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::plugin_desktop {

plugin_ui::DeliveryProbe delivery_probe(diagnostics::Mode mode, runtime::Clock& clock) {
  if (mode == diagnostics::Mode::none) return {};
  const auto started = clock.now();
  auto recorder = std::make_shared<diagnostics::DeliveryRecorder>(mode, started);
  return [recorder, mode, started, &clock](std::span<const plugins::UiEvent* const> items) {
    std::vector<diagnostics::DeliveryRecorder::Item> counted;
    counted.reserve(items.size());
    for (const auto* ui : items) counted.push_back({ui->plugin_id, ui->tile_id, ui->target, ui->html.size()});
    const auto now = clock.now();
    recorder->record(counted, now);
    return mode == diagnostics::Mode::no_events && now - started >= std::chrono::seconds(30);
  };
}

PluginDesktop register_plugin_desktop(host::StateRegistry& state, std::shared_ptr<plugins::PluginSupervisor> supervisor,
                                      std::shared_ptr<config::ConfigWatcher> config,
                                      std::shared_ptr<plugin_ui::DesktopRequestQueue> requests,
                                      boost::asio::any_io_executor executor, diagnostics::Mode probe) {
  PluginDesktop out;
  out.requests = std::move(requests);
  out.probe = probe;
  auto surfaces = std::make_shared<ManagedSurfacePort>(state);
  out.surfaces = surfaces;
  // Weak: the audio thread may let go of these last, after the runtime the watcher reads on is gone.
  auto popups_enabled = [weak = std::weak_ptr(config)] {
    const auto config = weak.lock();
    return !config || config->current_config().popups.enabled;
  };
  out.delivery = std::make_shared<plugin_ui::PluginUiDelivery>();
  out.delivery->surfaces = surfaces;
  out.delivery->store = std::make_shared<plugin_ui::PluginUiCache>();
  out.delivery->popups_enabled = popups_enabled;
  state.manage(out.delivery);
  if (supervisor) state.manage(supervisor);

  audio::AudioWorkerSetup audio;
  audio.executor = executor;
  audio.audio_config = [weak = std::weak_ptr(config)] {
    const auto config = weak.lock();
    return config ? config->current_config().audio : config::AudioConfig{};
  };
  auto worker = audio::start_audio_worker(std::move(audio));
  if (!worker) {
    logging::error(plugin_ui::desktop_target, "plugin popups and sounds are unavailable", {{"error", worker.error()}});
    if (out.requests) out.requests->close();
    return out;
  }
  plugin_ui::DesktopServices::Setup setup;
  setup.audio = std::move(*worker);
  setup.surfaces = surfaces;
  setup.popups_enabled = popups_enabled;
  setup.executor = executor;
  out.services = std::make_shared<plugin_ui::DesktopServices>(std::move(setup));
  state.manage(out.services);
  return out;
}

std::function<platform::Result(const surfaces::FlyoutRequest&)> flyout_delivery(
    std::shared_ptr<plugin_ui::PluginUiDelivery> delivery) {
  return [delivery = std::move(delivery)](const surfaces::FlyoutRequest& request) -> platform::Result {
    if (auto sent = plugin_ui::deliver_flyout_request(*delivery, open_flyout_of(request)); !sent)
      return platform::fail(sent.error());
    return {};
  };
}

void close_plugin_desktop(const PluginDesktop& desktop) {
  if (desktop.surfaces) desktop.surfaces->close();
}

void start_plugin_desktop(const PluginDesktop& desktop, runtime::Runtime& runtime, const plugins::PluginEventPublisher& hub) {
  if (desktop.services && desktop.requests) runtime.spawn(desktop.services->run(desktop.requests));
  if (!hub) return;
  plugin_ui::PluginUiDelivery delivery = *desktop.delivery;
  delivery.probe = delivery_probe(desktop.probe, *delivery.clock);
  auto [snapshot, receiver] = hub.subscribe_with_ui_snapshot();
  delivery.store->with([&](plugin_ui::PluginUiState& store) { store.replace_persistent(snapshot); });
  runtime.spawn(plugin_ui::forward_plugin_events(std::move(delivery), std::move(receiver), hub.cache_only()));
}

}  // namespace plivor::app::plugin_desktop
