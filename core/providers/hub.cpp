/*
 * Shares samplers between subscribers: a subscription raises the count of its key's sampler,
 * starting one if there is none, and its destructor lowers it, stopping the sampler at zero.
 * Samplers are handed the broadcast channel and the latest-event table, and each subscription
 * filters the channel for its own key. A plugin's subscription is moved into a forwarding task, so
 * aborting that task is what ends the hold. Media and audio actions bypass the samplers and go
 * straight to their sources.
 */
#include "core/providers/hub.hpp"

#include "core/logging/log.hpp"
#include "core/providers/forwarding.hpp"
#include "core/providers/sample_provider.hpp"
#include "core/providers/sampler.hpp"
#include "core/providers/worker_requests.hpp"

namespace plivor::providers {

namespace asio = boost::asio;

ProviderSubscription::ProviderSubscription(SamplerKey key, SharedEvent initial,
                                           EventChannel::Receiver receiver, std::shared_ptr<ProviderHub> hub)
    : identity_(sampler_identity(key)),
      initial_(std::move(initial)),
      key_(key),
      receiver_(std::move(receiver)),
      hub_(std::move(hub)) {}

ProviderSubscription::~ProviderSubscription() {
  // A moved-from subscription has an empty hub_, so one hold is released once, however often it
  // was moved.
  if (hub_) hub_->release(key_, identity_);
}

asio::awaitable<SharedEvent> ProviderSubscription::next() {
  // The exchange clears initial_, so the stored event is delivered once and later calls read the
  // channel.
  if (initial_) co_return std::exchange(initial_, nullptr);
  for (;;) {
    auto message = co_await receiver_.recv();
    if (message) {
      // All samplers share one channel, so events of other keys arrive here and are passed over.
      if ((*message)->key == identity_) co_return std::move(*message);
      continue;
    }
    // A lagged receiver has lost events but is still open, so the loop goes on; any other error
    // ends the stream.
    if (auto* lag = std::get_if<runtime::Lagged>(&message.error())) {
      logging::debug(hub_log_target, "subscriber lagged; skipping to newest events",
                     {{"provider", identity_}, {"skipped", lag->missed}});
      continue;
    }
    co_return nullptr;  // closed
  }
}

std::shared_ptr<ProviderHub> ProviderHub::create(runtime::Runtime& runtime, ProviderSources sources,
                                                 runtime::Clock& clock) {
  return std::make_shared<ProviderHub>(runtime, std::move(sources), clock);
}

ProviderHub::ProviderHub(runtime::Runtime& runtime, ProviderSources sources, runtime::Clock& clock)
    : runtime_(runtime),
      clock_(clock),
      strand_(runtime::detail::make_task_strand(runtime.session_executor())),
      forward_strand_(runtime::detail::make_task_strand(runtime.session_executor())),
      reads_(BlockingReads::create(strand_, runtime.blocking_executor(), runtime.token())),
      wakeups_(std::make_shared<SharedWakeups>(clock)),
      sources_(std::move(sources)),
      events_(std::make_shared<EventChannel>(event_channel_capacity)),
      latest_(std::make_shared<LatestEvents>()) {}

ProviderSubscription ProviderHub::subscribe(ProviderKind kind, std::uint64_t interval_ms) {
  // The key holds the effective interval, so a request for 0 and one that names the kind's default
  // share one sampler.
  const SamplerKey key{effective_interval(kind, interval_ms), kind};
  // The receiver exists before the latest event is copied, so nothing published from here on
  // is lost (an event published in between may arrive twice).
  auto receiver = events_->subscribe();
  auto initial = latest_->find(key);
  {
    // Held until the task handle is stored, so a release on another thread never finds an entry
    // whose sampler is still being started.
    std::lock_guard lock(samplers_mutex_);
    auto [entry, added] = samplers_.try_emplace(key);
    ++entry->second.subscribers;
    if (added) {
      logging::debug(hub_log_target, "starting sampler", {{"provider", sampler_identity(key)}});
      // Named first: g++ 12 destroys a braced temporary passed to a coroutine twice.
      SamplerTask task{key, entry->second.stop, events_, latest_, sources_, reads_, wakeups_, &clock_,
                       &clock_ == &runtime::system_clock()};
      entry->second.task = runtime_.spawn_on(strand_, run_sampler(std::move(task)));
    }
  }
  return ProviderSubscription(key, std::move(initial), std::move(receiver), shared_from_this());
}

void ProviderHub::release(const SamplerKey& key, const std::string& identity) {
  std::lock_guard lock(samplers_mutex_);
  auto it = samplers_.find(key);
  if (it == samplers_.end()) return;
  // With two subscribers the first release leaves 1 and returns; the second reaches 0 and goes on
  // to stop the sampler.
  if (--it->second.subscribers > 0) return;
  // Cancelled before the abort, so a sampler in the middle of a sample already sees the stop and
  // discards the result.
  it->second.stop.cancel();
  it->second.task.abort();
  // Erasing the entry lets the next subscribe to this key start a fresh sampler with its own stop
  // token. The key's latest event stays in the table.
  samplers_.erase(it);
  logging::debug(hub_log_target, "last subscriber dropped; sampler stopped", {{"provider", identity}});
}

std::vector<ProviderEvent> ProviderHub::snapshot() const { return latest_->snapshot(); }

std::optional<std::uint64_t> ProviderHub::subscriber_count(const SamplerKey& key) const {
  std::lock_guard lock(samplers_mutex_);
  auto it = samplers_.find(key);
  if (it == samplers_.end()) return std::nullopt;
  return it->second.subscribers;
}

std::function<void()> ProviderHub::subscribe(ProviderKind kind, std::uint64_t interval_ms, plugins::RpcClient client) {
  auto subscription = subscribe(kind, interval_ms);
  // The task owns the subscription from here on, so the hold lasts as long as the coroutine's
  // frame.
  auto task = runtime_.spawn_on(forward_strand_, forward_provider_events(std::move(subscription), std::move(client)));
  return [task] { task.abort(); };
}

asio::awaitable<std::expected<void, std::string>> ProviderHub::media_action(plugins::MediaRequest request) {
  if (!sources_.media) co_return std::unexpected(std::string(media_unavailable_text));
  auto done = co_await request_media_action(*sources_.media, clock_, std::move(request));
  if (!done) co_return std::unexpected(done.error().text());
  co_return std::expected<void, std::string>{};
}

asio::awaitable<std::expected<void, std::string>> ProviderHub::audio_action(plugins::AudioAction action) {
  if (!sources_.audio) co_return std::unexpected(std::string(audio_unavailable_text));
  co_return co_await run_audio_action(runtime_, sources_.audio, action);
}

}  // namespace plivor::providers
