// The task that samples one key (kind, effective interval) until its stop signal fires. It
// samples at once, then on the grid start + k × interval, skipping ticks it missed (each tick
// wakes the thread that takes the sample, then the sampler's, and no other); publishes
// only payloads that differ from the last published one (typed JSON equality); and logs a
// failure once per text in a row.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "core/providers/blocking_reads.hpp"
#include "core/providers/latest_events.hpp"
#include "core/providers/provider_sources.hpp"
#include "core/providers/shared_wakeups.hpp"
#include "core/runtime/cancellation_token.hpp"
#include "core/runtime/clock.hpp"

namespace plivor::providers {

struct SamplerTask {
  SamplerKey key;
  // Cancelled by the hub when the key's last subscriber leaves, which also aborts the task.
  runtime::CancellationToken stop;
  std::shared_ptr<EventChannel> events;
  std::shared_ptr<LatestEvents> latest;
  ProviderSources sources;
  std::shared_ptr<BlockingReads> reads;
  std::shared_ptr<SharedWakeups> wakeups;  // sleeps on `clock`
  runtime::Clock* clock;
  // `clock` is the steady clock the pool's timers and the media worker wait on: kinds that
  // wait for their instant where they are sampled are asked for ahead instead of slept for.
  bool real_time = false;
};

boost::asio::awaitable<void> run_sampler(SamplerTask task);

}  // namespace plivor::providers
