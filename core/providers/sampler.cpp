#include "core/providers/sampler.hpp"

#include <chrono>
#include <ratio>

#include "core/json/value.hpp"
#include "core/logging/log.hpp"
#include "core/providers/sample_provider.hpp"

namespace plivor::providers {

namespace asio = boost::asio;

asio::awaitable<void> run_sampler(SamplerTask task) {
  runtime::Clock& clock = *task.clock;
  const std::string identity = sampler_identity(task.key);
  const auto period = std::chrono::duration_cast<runtime::Clock::duration>(std::chrono::milliseconds(task.key.interval_ms));
  // The schedule starts on a multiple of 10 ms: samplers started together (a plugin's cpu and
  // memory) fall due at the same instant, so one wake-up runs them and their reads share a job.
  const auto start = std::chrono::floor<std::chrono::duration<std::int64_t, std::centi>>(clock.now());
  std::int64_t tick = 0;
  auto due = [&](std::int64_t k) { return start + period * k; };
  NetworkRateState rates;
  SharedEvent last;  // the last published event; its payload is the one compared
  std::optional<std::string> last_failure;

  for (;;) {
    if (task.stop.is_cancelled()) co_return;
    // A stop aborts either wait.
    std::optional<runtime::Clock::time_point> ahead;
    if (task.real_time && waits_for_its_instant(task.key.kind, task.sources)) ahead = due(tick);
    else co_await task.wakeups->sleep_until(due(tick));

    auto sample = co_await sample_provider(*task.reads, clock, task.sources, rates, task.key.kind, ahead);
    // A sample completed after the last subscriber left is never published.
    if (task.stop.is_cancelled()) co_return;

    // Missed ticks are skipped: the next one is the first grid point not before now.
    ++tick;
    const auto now = clock.now();
    if (due(tick) < now) {
      const std::int64_t behind = (now - start) / period;
      tick = due(behind) < now ? behind + 1 : behind;
    }

    if (!sample) {
      std::string text = sample.error().text();
      if (last_failure != text) {
        logging::warn(hub_log_target, "sampling failed; tick skipped", {{"provider", identity}, {"error", text}});
        last_failure = std::move(text);
      }
      continue;
    }
    last_failure.reset();
    if (last && json::strict_equal(last->data, *sample)) continue;

    // One event, never copied: the latest-event table and every receiver share it.
    last = publish_event(ProviderEvent{identity, task.key.kind, std::move(*sample), unix_millis(clock.system_now())});
    task.latest->store(task.key, last);
    task.events->send(last);
  }
}

}  // namespace plivor::providers
