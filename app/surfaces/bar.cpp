#include "app/surfaces/bar.hpp"

#include "app/surfaces/presentation.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::surfaces {

std::expected<std::uint64_t, Error> next_reservation_sequence(SurfaceManager& manager) {
  return manager.with_state([](SurfaceState& s) { return ++s.reservation_generation; });
}

boost::asio::awaitable<Result> apply_bar_reservation(SurfaceManager& manager, std::string label,
                                                     std::optional<platform::AppBarDock> dock, Point position) {
  if (auto scheduled = manager.framework().schedule_appbar_update(label, dock, position); !scheduled)
    co_return scheduled;
  const config::PlivorConfig config = manager.current_config();
  auto presenting = present_notifications(manager, config);
  co_return co_await std::move(presenting);
}

boost::asio::awaitable<void> apply_settled_bar_reservation(std::shared_ptr<SurfaceManager> manager, std::string label,
                                                           std::optional<platform::AppBarDock> dock, Point position,
                                                           std::uint64_t sequence) {
  auto pausing = manager->clock().sleep_for(settle_delay);
  co_await std::move(pausing);
  auto current = manager->with_state([](SurfaceState& s) { return s.reservation_generation; });
  if (!current) {
    logging::error(bar_target, "surface state unavailable; the settled bar reservation was not applied",
                   {{"error", current.error().full_text()}});
    co_return;
  }
  if (*current != sequence) co_return;  // a later report has its own
  auto applying = apply_bar_reservation(*manager, std::move(label), dock, position);
  if (Result applied = co_await std::move(applying); !applied)
    logging::error(bar_target,
                   "failed to apply the settled bar reservation; resize the bar or switch the layout behavior to retry",
                   {{"error", applied.error().full_text()}});
}

}  // namespace plivor::app::surfaces
