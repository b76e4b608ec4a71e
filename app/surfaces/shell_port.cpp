/*
 * Passes the settings commands' requests on to the surface manager, if one is bound. Each method
 * first takes its own shared pointer through manager() and works on that, so the lock is not held
 * during window calls or awaits, and a manager let go in the meantime lives until the call is
 * done. Errors leave as plain text, since the port's results carry strings and not the surface
 * layer's error type.
 */
#include "app/surfaces/shell_port.hpp"

#include "app/surfaces/monitor_topology.hpp"
#include "app/surfaces/overlay_clear.hpp"
#include "app/surfaces/surface_kind.hpp"

namespace plivor::app::surfaces {

namespace {

constexpr std::string_view bar_label = "bar";

// The shared answer of the methods that report an error while unbound; the ones returning bool
// answer false instead.
std::unexpected<std::string> no_windows() { return std::unexpected(std::string("the windows do not exist")); }

}  // namespace

void SurfacesShellPort::bind(std::shared_ptr<SurfaceManager> manager) {
  std::lock_guard lock(mutex_);
  manager_ = std::move(manager);
}

// Returns a copy made under the lock. Callers must test it for null and use that one copy
// throughout, as a second call could give a different answer.
std::shared_ptr<SurfaceManager> SurfacesShellPort::manager() const {
  std::lock_guard lock(mutex_);
  return manager_;
}

commands::PortResult SurfacesShellPort::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  auto m = manager();
  if (!m) return no_windows();
  if (Result sent = m->framework().emit(event, payload); !sent) return std::unexpected(sent.error().full_text());
  return {};
}

bool SurfacesShellPort::has_window(std::string_view label) {
  auto m = manager();
  return m && m->framework().has_window(label);
}

boost::asio::awaitable<commands::PortResult> SurfacesShellPort::set_window_title(std::string label, std::string title) {
  auto m = manager();
  // A title set while unbound, or for a window that does not exist, is a success.
  if (!m) co_return commands::PortResult{};
  // Kept before the window is looked up, so the manager learns the settings title even when there
  // is no window yet.
  if (label == label_of(SurfaceKind::settings)) m->set_settings_title(title);
  SurfaceFramework& fw = m->framework();
  if (!fw.has_window(label)) co_return commands::PortResult{};
  // Label and title are copied into the work. The framework is held by reference, which `m` in
  // this coroutine keeps valid until the await ends.
  auto setting = on_main(fw, [&fw, label, title] { return fw.set_title(label, title); });
  Result set = co_await std::move(setting);
  if (!set) co_return std::unexpected(set.error().full_text());
  co_return commands::PortResult{};
}

boost::asio::awaitable<std::expected<bool, std::string>> SurfacesShellPort::apply_monitor_preference() {
  auto m = manager();
  if (!m) co_return no_windows();
  auto applying = apply_monitor_topology(*m, std::nullopt, "preference");
  auto applied = co_await std::move(applying);
  if (!applied) co_return std::unexpected(applied.error().full_text());
  co_return *applied;
}

boost::asio::awaitable<commands::PortResult> SurfacesShellPort::clear_overlays_before_edge_move(config::BarPosition edge) {
  auto m = manager();
  if (!m) co_return no_windows();
  // The qualification is needed: the bare name would find this method itself.
  auto clearing = surfaces::clear_overlays_before_edge_move(*m, edge);
  Result cleared = co_await std::move(clearing);
  if (!cleared) co_return std::unexpected(cleared.error().full_text());
  co_return commands::PortResult{};
}

commands::PortResult SurfacesShellPort::schedule_appbar_update(std::optional<platform::AppBarDock> dock) {
  auto m = manager();
  if (!m) return no_windows();
  if (Result scheduled = m->framework().schedule_appbar_update(bar_label, dock, std::nullopt); !scheduled)
    return std::unexpected(scheduled.error().full_text());
  return {};
}

commands::PortResult SurfacesShellPort::schedule_window_level_update(platform::WindowLevel level) {
  auto m = manager();
  if (!m) return no_windows();
  if (Result scheduled = m->framework().schedule_window_level_update(bar_label, level); !scheduled)
    return std::unexpected(scheduled.error().full_text());
  return {};
}

std::expected<std::optional<platform::AppBarDock>, std::string> SurfacesShellPort::stored_bar_dock() {
  auto m = manager();
  if (!m) return no_windows();
  // An empty optional means that nothing is reserved, which callers can tell apart from a state
  // that could not be read.
  auto stored = m->with_state([](SurfaceState& s) -> std::optional<platform::AppBarDock> {
    if (!s.bar_reservation) return std::nullopt;
    return platform::AppBarDock{s.bar_reservation->edge, s.bar_reservation->rect};
  });
  if (!stored) return std::unexpected(stored.error().full_text());
  return *stored;
}

bool SurfacesShellPort::clear_fullscreen_flag() {
  auto m = manager();
  return m && m->framework().clear_fullscreen_yield_active();
}

bool SurfacesShellPort::fullscreen_flag() {
  auto m = manager();
  return m && m->framework().fullscreen_yield_active();
}

}  // namespace plivor::app::surfaces
