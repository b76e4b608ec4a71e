#include "app/plugin_desktop/managed_surface_port.hpp"

#include "core/runtime/oneshot.hpp"

namespace plivor::app::plugin_desktop {

using nlohmann::json;
using surfaces::SurfaceKind;
using surfaces::SurfaceState;

namespace {

plugin_ui::Outcome outcome(const platform::Result& result) {
  if (!result) return std::unexpected(result.error().full_text());
  return {};
}

}  // namespace

plugin_ui::OpenFlyout open_flyout_of(const surfaces::FlyoutRequest& request) {
  return {request.tile_id, request.generation, request.mode == surfaces::FlyoutMode::peek ? "peek" : "pinned",
          request.preserve_content};
}

std::expected<ManagedSurfacePort::Lease, std::string> ManagedSurfacePort::lease() const {
  std::shared_lock hold(gate_);
  if (closed_) return std::unexpected(std::string("the surfaces are closed; plivor is exiting"));
  auto m = state_.get<surfaces::SurfaceManager>("the surface manager for the plugin desktop services");
  if (!m) return std::unexpected(m.error());
  return Lease{std::move(hold), std::move(*m)};
}

void ManagedSurfacePort::close() {
  std::unique_lock hold(gate_);
  closed_ = true;
}

plugin_ui::Outcome ManagedSurfacePort::with_surface_lock(
    const std::function<void(const std::optional<plugin_ui::OpenFlyout>&)>& work) {
  auto m = lease();
  if (!m) return std::unexpected(m.error());
  return outcome(m->manager->with_state([&](SurfaceState& s) {
    std::optional<plugin_ui::OpenFlyout> flyout;
    if (s.flyout) flyout = open_flyout_of(s.flyout->request);
    work(flyout);
  }));
}

plugin_ui::Outcome ManagedSurfacePort::emit(std::string_view event, const json& payload) {
  auto m = lease();
  if (!m) return std::unexpected(m.error());
  return outcome(m->manager->framework().emit(event, payload));
}

std::expected<bool, std::string> ManagedSurfacePort::notifications_exists() {
  auto m = lease();
  if (!m) return std::unexpected(m.error());
  auto& framework = m->manager->framework();
  auto exists = m->manager->with_state([&](SurfaceState&) { return framework.has_window(label_of(SurfaceKind::notifications)); });
  if (!exists) return std::unexpected(exists.error().full_text());
  return *exists;
}

boost::asio::awaitable<plugin_ui::Outcome> ManagedSurfacePort::ensure_notifications() {
  std::shared_ptr<surfaces::SurfaceManager> manager;
  {
    auto m = lease();
    if (!m) co_return std::unexpected(m.error());
    manager = std::move(m->manager);
  }
  auto made = co_await manager->ensure_surface_async(SurfaceKind::notifications);
  if (!made) co_return std::unexpected(made.error().full_text());
  co_return plugin_ui::Outcome{};
}

boost::asio::awaitable<plugin_ui::Outcome> ManagedSurfacePort::conceal_notifications() {
  const std::string label(label_of(SurfaceKind::notifications));
  auto [sender, receiver] = runtime::OneShot<platform::Result>::create();
  {
    auto m = lease();
    if (!m) co_return std::unexpected(m.error());
    auto& framework = m->manager->framework();
    if (framework.on_main_thread()) co_return outcome(framework.conceal(label));
    auto slot = std::make_shared<runtime::OneShot<platform::Result>::Sender>(std::move(sender));
    // A job the main loop drops without running drops the slot with it: that is the "dropped" case.
    if (!framework.post_to_main([slot, &framework, label] { slot->send(framework.conceal(label)); }))
      co_return std::unexpected(std::string("failed to schedule transient surface concealment"));
  }
  auto concealed = co_await receiver.recv();
  if (!concealed) co_return std::unexpected(std::string("transient surface concealment callback was dropped"));
  co_return outcome(*concealed);
}

std::expected<ManagedSurfacePort::Held, std::string> ManagedSurfacePort::hold_popup_unless_ready(json item) {
  auto m = lease();
  if (!m) return std::unexpected(m.error());
  auto held = m->manager->with_state([&](SurfaceState& s) {
    Held out;
    if (s.ready_surfaces.contains(SurfaceKind::notifications)) return out;
    out.held = true;
    if (s.pending_popups.size() >= surfaces::max_pending_popups) {
      out.evicted = std::move(s.pending_popups.front());
      s.pending_popups.erase(s.pending_popups.begin());
    }
    s.pending_popups.push_back(std::move(item));
    return out;
  });
  if (!held) return std::unexpected(held.error().full_text());
  return std::move(*held);
}

}  // namespace plivor::app::plugin_desktop
