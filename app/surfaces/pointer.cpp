#include "app/surfaces/pointer.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "app/surfaces/surface_events.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::surfaces {

namespace {

using Sample = std::optional<std::array<double, 2>>;
constexpr std::string_view bar_label = "bar";

boost::asio::awaitable<std::expected<Sample, Error>> sample(SurfaceFramework& fw) {
  auto answer = std::make_shared<std::expected<Sample, Error>>(Sample{});
  std::function<Result()> work = [&fw, answer]() -> Result {
    *answer = fw.sample_bar_pointer(bar_label);
    return {};
  };
  auto running = on_main(fw, std::move(work), "failed to schedule native bar pointer sampling",
                         "native bar pointer callback was dropped");
  if (Result ran = co_await std::move(running); !ran) co_return std::unexpected(ran.error());
  co_return std::move(*answer);
}

// Exact comparison: a moved pointer, a NaN or a change of side is a change.
bool changed(const std::optional<Sample>& last, const Sample& now) { return !last || !(*last == now); }

void ring(SurfaceManager::PointerBell& bell) {
  std::lock_guard lock(bell.queue.mutex());
  ++bell.rings;
  bell.queue.wake_all_locked();
}

// Sleeps until the pointer moves past `seen` or a resample reports: with the pointer resting
// outside the bar, rounds would only find the same.
boost::asio::awaitable<void> park(SurfaceManager& manager, std::uint64_t seen) {
  auto bell = manager.pointer_bell;
  std::uint64_t rung = 0;
  {
    std::lock_guard lock(bell->queue.mutex());
    rung = bell->rings;
  }
  if (manager.framework().pointer_activity() != seen) co_return;  // it moved before the bell was read
  co_await bell->queue.wait([&] { return bell->rings != rung; });
}

}  // namespace

boost::asio::awaitable<void> run_native_pointer_watchdog(std::shared_ptr<SurfaceManager> manager) {
  SurfaceFramework& fw = manager->framework();
  fw.on_pointer_activity([bell = manager->pointer_bell] { ring(*bell); });
  bool failed = false;
  std::optional<std::uint64_t> sampled_at;  // the pointer activity when the last sample was taken
  for (;;) {
    auto pause = manager->clock().sleep_for(pointer_round);
    co_await std::move(pause);
    if (!fw.has_window(bar_label)) co_return;
    // The bar holds no hover state to clean up while the pointer was last reported outside it;
    // until the pointer moves again a sample would find the same, so the watchdog sleeps until
    // then, and its rounds go on from there.
    const auto activity = fw.pointer_activity();
    if (activity && activity == sampled_at && !failed) {
      bool outside = false;
      {
        std::lock_guard hold(manager->last_pointer.mutex);
        outside = manager->last_pointer.sent && !*manager->last_pointer.sent;
      }
      if (outside) {
        auto parked = park(*manager, *activity);
        co_await std::move(parked);
        continue;
      }
    }
    sampled_at = activity;
    auto sampling = sample(fw);
    auto sampled = co_await std::move(sampling);
    Sample now;
    if (!sampled) {
      if (!failed)
        logging::warn(pointer_target, "native pointer watchdog failed; hover cleanup will retry automatically",
                      {{"error", sampled.error().full_text()}});
      failed = true;
    } else {
      if (failed) logging::info(pointer_target, "native pointer watchdog recovered");
      failed = false;
      now = *sampled;
    }
    {
      std::lock_guard hold(manager->last_pointer.mutex);
      if (!changed(manager->last_pointer.sent, now)) continue;
    }
    if (auto sent = emit_bar_pointer_sample(fw, now); !sent) {
      logging::warn(pointer_target, "failed to report the native pointer sample; restart plivor to restore hover cleanup",
                    {{"error", sent.error().full_text()}});
      co_return;
    }
    std::lock_guard hold(manager->last_pointer.mutex);
    manager->last_pointer.sent = now;
  }
}

boost::asio::awaitable<void> resample_bar_pointer(std::shared_ptr<SurfaceManager> manager) {
  SurfaceFramework& fw = manager->framework();
  auto sampling = sample(fw);
  auto sampled = co_await std::move(sampling);
  Sample now;
  if (sampled) now = *sampled;
  else
    logging::warn(pointer_target, "failed to resample the bar pointer; treating it as outside the bar",
                  {{"error", sampled.error().full_text()}});
  if (auto sent = emit_bar_pointer_sample(fw, now); !sent) {
    logging::warn(pointer_target, "failed to report the bar pointer after a surface change",
                  {{"error", sent.error().full_text()}});
    co_return;
  }
  {
    std::lock_guard hold(manager->last_pointer.mutex);
    manager->last_pointer.sent = now;
  }
  ring(*manager->pointer_bell);  // a parked watchdog looks again: the pointer may rest inside now
}

void schedule_bar_pointer_resample(const std::shared_ptr<SurfaceManager>& manager, boost::asio::any_io_executor executor) {
  if (!manager->framework().has_window(bar_label)) return;
  boost::asio::co_spawn(std::move(executor), resample_bar_pointer(manager), boost::asio::detached);
}

}  // namespace plivor::app::surfaces
