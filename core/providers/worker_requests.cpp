/*
 * Bridges coroutines to the media and audio workers. A media request carries the sending half of a
 * one-shot reply slot to the worker's queue, and the coroutine awaits the other half until a
 * deadline on the given clock. Audio goes two ways: the payload is built directly from a state
 * passed in, while a change runs as a blocking job whose outcome is turned into a plain error
 * text.
 */
#include "core/providers/worker_requests.hpp"

#include <algorithm>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "core/providers/payloads.hpp"
#include "core/runtime/timeout.hpp"

namespace plivor::providers {

namespace asio = boost::asio;
using nlohmann::ordered_json;

namespace {

// The outer expected tells whether the slot delivered, the inner one is the worker's own answer
// and is passed on unchanged. A slot still empty at the deadline becomes timed_out; one that can
// no longer be filled becomes unavailable.
template <class V>
asio::awaitable<std::expected<V, MediaProviderError>> await_reply(
    typename runtime::OneShot<std::expected<V, MediaProviderError>>::Receiver reply, runtime::Clock& clock,
    runtime::Clock::time_point deadline) {
  auto waited = co_await runtime::with_deadline(clock, deadline, reply.recv());
  // After a passed deadline the slot is looked at once more, so an answer that arrived just then
  // is not lost.
  std::expected<std::expected<V, MediaProviderError>, runtime::OneShotError> value =
      waited ? std::move(*waited) : reply.try_recv();
  if (value) co_return std::move(*value);
  if (value.error() == runtime::OneShotError::Empty) co_return std::unexpected(MediaProviderError::timed_out());
  co_return std::unexpected(MediaProviderError::unavailable());
}

}  // namespace

asio::awaitable<std::expected<MediaData, MediaProviderError>> request_media_sample(
    MediaWorker& worker, runtime::Clock& clock, std::optional<runtime::Clock::time_point> at,
    runtime::Clock::duration wait) {
  auto [tx, rx] = MediaSampleReply::create();
  auto queued = worker.start(MediaSampleRequest{std::move(tx), at});
  if (!queued) co_return std::unexpected(queued.error());
  // A future `at` moves the deadline along, a past or absent one does not: with now = 100 s and a
  // wait of 8 s, `at` = 105 s gives 113 s, while `at` = 95 s or none gives 108 s.
  const auto deadline = std::max(clock.now(), at.value_or(runtime::Clock::time_point::min())) + wait;
  co_return co_await await_reply<MediaData>(std::move(rx), clock, deadline);
}

asio::awaitable<std::expected<void, MediaProviderError>> request_media_action(MediaWorker& worker,
                                                                              runtime::Clock& clock,
                                                                              plugins::MediaRequest request,
                                                                              runtime::Clock::duration wait) {
  auto [tx, rx] = MediaActionReply::create();
  auto queued = worker.start(MediaActionRequest{std::move(request.session_id), request.action, std::move(tx)});
  if (!queued) co_return std::unexpected(queued.error());
  const auto deadline = clock.now() + wait;
  co_return co_await await_reply<void>(std::move(rx), clock, deadline);
}

ordered_json to_json(const AudioOutputData& output) {
  ordered_json out = ordered_json::object();
  out["name"] = output.name;
  out["volumePercent"] = float_json(output.volume_percent);
  out["muted"] = output.muted;
  return out;
}

std::expected<ordered_json, AudioProviderError> audio_payload(const AudioEndpointState& state) {
  if (auto* error = std::get_if<AudioProviderError>(&state)) return std::unexpected(*error);
  ordered_json out = ordered_json::object();
  // Any state that is neither an error nor a reading gives an explicit null, so the key is present
  // in every successful payload.
  if (auto* reading = std::get_if<AudioOutputData>(&state)) out["defaultOutput"] = to_json(*reading);
  else out["defaultOutput"] = nullptr;
  return out;
}

asio::awaitable<std::expected<void, std::string>> run_audio_action(runtime::Runtime& runtime,
                                                                   std::shared_ptr<AudioEndpointCell> cell,
                                                                   plugins::AudioAction action) {
  // The job holds its own reference to the cell and a copy of the action, so it does not depend on
  // this coroutine's frame while it runs on another thread.
  auto job = [cell, action]() -> AudioSetResult {
    const auto& worker = cell->get();
    if (auto* volume = std::get_if<plugins::SetVolume>(&action)) return worker.set(AudioSetKind::set_volume, volume->percent);
    return worker.set(AudioSetKind::set_muted, std::get<plugins::SetMuted>(action).muted ? 1 : 0);
  };
  std::optional<AudioSetResult> result;
  try {
    result.emplace(co_await runtime.run_blocking(std::move(job)));
  } catch (const boost::system::system_error& e) {
    // Cancellation has to reach the caller as an exception; turned into a text it would look like
    // a failed change.
    if (e.code() == asio::error::operation_aborted) throw;
    co_return std::unexpected(std::string("audio action task failed: ") + e.what());
  } catch (const std::exception& e) {
    co_return std::unexpected(std::string("audio action task failed: ") + e.what());
  }
  // Here the job itself ran and the worker reported the failure, so its text goes out without the
  // "task failed" prefix.
  if (!*result) co_return std::unexpected(result->error().text());
  co_return std::expected<void, std::string>{};
}

}  // namespace plivor::providers
