// The provider hub: one sampler task per key however many plugins subscribe, one broadcast
// channel of 64 shared events for every sampler, and the latest event of every key ever
// sampled. Created once by the program's setup and shared by every plugin's host context.
//
// Threads: every member may be called from any thread. The latest-event table and the sampler
// table each have their own mutex, and no path holds both.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/plugins/rpc/host_methods.hpp"
#include "core/providers/blocking_reads.hpp"
#include "core/providers/latest_events.hpp"
#include "core/providers/provider_sources.hpp"
#include "core/providers/shared_wakeups.hpp"
#include "core/runtime/cancellation_token.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/runtime.hpp"

namespace plivor::providers {

class ProviderHub;

// A plugin's hold on one key. Destroying it releases the hold; the last release of a key stops
// its sampler. Used by one task at a time.
class ProviderSubscription {
 public:
  ProviderSubscription(ProviderSubscription&& other) noexcept = default;
  ProviderSubscription& operator=(ProviderSubscription&&) = delete;
  ~ProviderSubscription();

  const std::string& identity() const { return identity_; }
  ProviderKind kind() const { return key_.kind; }
  std::uint64_t interval_ms() const { return key_.interval_ms; }
  bool has_initial_event() const { return initial_ != nullptr; }

  // The latest event of the key at subscription time first (when there was one), then every
  // event of this key from the channel; nothing once the channel is closed. Events of other
  // keys are skipped before any copy; falling behind is logged at debug with `skipped`.
  boost::asio::awaitable<SharedEvent> next();

 private:
  friend class ProviderHub;
  ProviderSubscription(SamplerKey key, SharedEvent initial, EventChannel::Receiver receiver,
                       std::shared_ptr<ProviderHub> hub);

  std::string identity_;
  SharedEvent initial_;
  SamplerKey key_;
  EventChannel::Receiver receiver_;
  std::shared_ptr<ProviderHub> hub_;  // empty once moved from
};

class ProviderHub final : public plugins::ProviderHub, public std::enable_shared_from_this<ProviderHub> {
 public:
  // Samplers run on one strand of `runtime` and forwarding tasks on a second one, their reads
  // on its blocking pool; ticks, rates and timestamps come from `clock`. A tick's events resume
  // the forwarding tasks right after the samplers' turn, on the same thread: on the samplers'
  // strand they would wait for its next turn, which the strand posts, waking an idle scheduler
  // thread for nothing. Both must outlive every task the hub starts. With the program's clock,
  // a kernel read waits for its tick on a pool thread that sleeps for it and a media sample on
  // the media worker's queue, so a tick wakes the thread that samples, then the strand's; with
  // any other clock the samplers sleep on it.
  static std::shared_ptr<ProviderHub> create(runtime::Runtime& runtime, ProviderSources sources,
                                             runtime::Clock& clock = runtime::system_clock());

  // `interval_ms` is an already validated request: 0 (the kind's default) or 250..3600000.
  ProviderSubscription subscribe(ProviderKind kind, std::uint64_t interval_ms);
  // Copies of the latest event of every key ever sampled, in no particular order.
  std::vector<ProviderEvent> snapshot() const;

  // The plugin host's view: subscribes and starts forwarding provider.data to `client`; the
  // result aborts the forwarding task, whose end releases the subscription.
  std::function<void()> subscribe(ProviderKind kind, std::uint64_t interval_ms, plugins::RpcClient client) override;
  boost::asio::awaitable<std::expected<void, std::string>> media_action(plugins::MediaRequest request) override;
  boost::asio::awaitable<std::expected<void, std::string>> audio_action(plugins::AudioAction action) override;

  // The live subscriber count of a key's sampler, or nothing when it has none.
  std::optional<std::uint64_t> subscriber_count(const SamplerKey& key) const;

  ProviderHub(runtime::Runtime& runtime, ProviderSources sources, runtime::Clock& clock);

 private:
  friend class ProviderSubscription;
  // The stop signal: the token tells a sampler that finishes a sample to discard it, the
  // abort ends its wait.
  struct SamplerEntry {
    runtime::CancellationToken stop;
    runtime::TaskHandle<void> task;
    std::uint64_t subscribers = 0;
  };
  void release(const SamplerKey& key, const std::string& identity);

  runtime::Runtime& runtime_;
  runtime::Clock& clock_;
  boost::asio::any_io_executor strand_;
  boost::asio::any_io_executor forward_strand_;
  std::shared_ptr<BlockingReads> reads_;
  std::shared_ptr<SharedWakeups> wakeups_;
  ProviderSources sources_;
  std::shared_ptr<EventChannel> events_;
  std::shared_ptr<LatestEvents> latest_;
  mutable std::mutex samplers_mutex_;
  std::unordered_map<SamplerKey, SamplerEntry, SamplerKeyHash> samplers_;
};

}  // namespace plivor::providers
