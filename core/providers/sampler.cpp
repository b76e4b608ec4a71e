#include "core/providers/sampler.hpp"

#include "core/json/value.hpp"
#include "core/logging/log.hpp"
#include "core/providers/sample_provider.hpp"

namespace plivor::providers {

namespace asio = boost::asio;

asio::awaitable<void> run_sampler(SamplerTask task) {
  runtime::Clock& clock = *task.clock;
  const std::string identity = sampler_identity(task.key);
  const auto period = std::chrono::duration_cast<runtime::Clock::duration>(std::chrono::milliseconds(task.key.interval_ms));
  const auto start = clock.now();
  std::int64_t tick = 0;
  auto due = [&](std::int64_t k) { return start + period * k; };
  NetworkRateState rates;
  std::optional<nlohmann::ordered_json> last_payload;
  std::optional<std::string> last_failure;

  for (;;) {
    if (task.stop.is_cancelled()) co_return;
    // A stop aborts this wait.
    co_await clock.sleep_until(due(tick));

    auto sample = co_await sample_provider(*task.runtime, clock, task.sources, rates, task.key.kind);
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
    if (last_payload && json::strict_equal(*last_payload, *sample)) continue;

    auto event = std::make_shared<ProviderEvent>();
    event->key = identity;
    event->kind = task.key.kind;
    event->data = *sample;
    event->ts_ms = unix_millis(clock.system_now());
    last_payload = std::move(*sample);
    task.latest->store(task.key, *event);
    task.events->send(std::move(event));
  }
}

}  // namespace plivor::providers
