// The asynchronous side of the media and audio workers: a media request handed to the worker
// and awaited at most 8 s from the moment it was queued, or from the instant a sample was
// asked for (an answer already in the reply slot wins over a passed deadline), the audio payload copied from the worker's latest state, and
// an audio change run on the blocking pool.
#pragma once

#include <chrono>
#include <expected>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/providers/audio_endpoint.hpp"
#include "core/providers/media_worker.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/runtime.hpp"

namespace plivor::providers {

inline constexpr std::chrono::seconds media_request_wait{8};

// With `at` (of the steady clock) the worker takes the sample then, waiting for it on its own
// queue, and the wait is counted from `at`.
boost::asio::awaitable<std::expected<MediaData, MediaProviderError>> request_media_sample(
    MediaWorker& worker, runtime::Clock& clock, std::optional<runtime::Clock::time_point> at = std::nullopt,
    runtime::Clock::duration wait = media_request_wait);
boost::asio::awaitable<std::expected<void, MediaProviderError>> request_media_action(
    MediaWorker& worker, runtime::Clock& clock, plugins::MediaRequest request,
    runtime::Clock::duration wait = media_request_wait);

nlohmann::ordered_json to_json(const AudioOutputData& output);
// {"defaultOutput": ...} for none or a reading; the state's error otherwise.
std::expected<nlohmann::ordered_json, AudioProviderError> audio_payload(const AudioEndpointState& state);

// The change as a job on the blocking pool; a job that fails itself is "audio action task
// failed: " and its text.
boost::asio::awaitable<std::expected<void, std::string>> run_audio_action(runtime::Runtime& runtime,
                                                                          std::shared_ptr<AudioEndpointCell> cell,
                                                                          plugins::AudioAction action);

}  // namespace plivor::providers
