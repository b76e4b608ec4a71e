// One sample of a provider kind: the kind's blocking read on the runtime's blocking pool (CPU
// and memory from kernel files on the caller's loop when the read cannot wait), turned into the
// kind's payload on the asynchronous side, or a SampleError.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/providers/blocking_reads.hpp"
#include "core/providers/network.hpp"
#include "core/providers/provider_kind.hpp"
#include "core/providers/provider_sources.hpp"
#include "core/runtime/clock.hpp"

namespace plivor::providers {

struct SampleError {
  enum class Kind { join, json, battery, media, audio };
  Kind kind;
  std::string detail;
  // The text the sampler logs.
  std::string text() const;
};

inline constexpr std::string_view media_unavailable_text = "the media provider worker is unavailable";
inline constexpr std::string_view audio_unavailable_text = "the audio provider worker is unavailable";

// `rates` is the calling sampler's own; only network samples read and replace it. Never
// retries and sets no deadline; a read already started runs to its end. The reads go to the
// pool through `reads`.
//
// With `at`, an instant of the steady clock, the sample is taken then and the wait for it
// happens where the sample is taken: a pool timer for the kernel reads, the media worker's own
// queue for media. Audio copies the worker's latest state and never waits: its caller sleeps.
boost::asio::awaitable<std::expected<nlohmann::ordered_json, SampleError>> sample_provider(
    BlockingReads& reads, runtime::Clock& clock, const ProviderSources& sources, NetworkRateState& rates,
    ProviderKind kind, std::optional<runtime::Clock::time_point> at = std::nullopt);

// Whether a sample of `kind` is best taken with an instant, which it waits for itself. Audio
// never waits; CPU and memory read from kernel files wait on the caller's loop and are read
// there.
bool waits_for_its_instant(ProviderKind kind, const ProviderSources& sources);

}  // namespace plivor::providers
