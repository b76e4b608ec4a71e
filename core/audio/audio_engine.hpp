// The audio thread's state and work: the playback table, the last finished statuses, the
// output, and one request or one pass at a time. Only the thread that owns an engine calls it;
// the output shares nothing with it but the failed flag.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/audio/audio_output.hpp"
#include "core/audio/audio_protocol.hpp"
#include "core/audio/audio_worker.hpp"

namespace plivor::audio {

// How long a seek may hold the thread before it answers with the status as it stands.
inline constexpr std::chrono::milliseconds seek_wait_bound{1000};

struct PlaybackKey {
  std::uint64_t session_id = 0;
  std::string playback_id;
  bool operator==(const PlaybackKey&) const = default;
};

struct PlaybackKeyHash {
  std::size_t operator()(const PlaybackKey& key) const;
};

class AudioEngine {
 public:
  explicit AudioEngine(AudioWorkerSetup setup);
  ~AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  // One request, checked and carried out; the error is the refusal with its causes.
  std::expected<nlohmann::json, AudioError> handle_request(const AudioRequest& request);
  // Ran-out sources, ended sessions, a failed output, the configured gains; closes an output
  // that is no longer needed.
  void pass();
  // Every player and the output, at the thread's end.
  void release();

  std::size_t active() const { return table_.size(); }
  bool output_open() const { return output_ != nullptr; }

 private:
  struct Playback {
    AudioCallContext context;
    std::string playback_id;
    std::unique_ptr<Player> player;
    std::optional<std::uint64_t> duration_ms;
    std::uint8_t volume = 100;
    bool loop = false;
    bool notification_sound = false;
  };

  std::expected<nlohmann::json, AudioError> play(const AudioRequest& request);
  std::expected<nlohmann::json, AudioError> control(const AudioRequest& request, AudioMethod method);
  std::expected<void, AudioError> ensure_output();
  void finish_playback(const PlaybackKey& key, PlaybackState state, std::optional<std::string> error = std::nullopt);
  PlaybackStatus build_playback_status(const Playback& playback, PlaybackState state) const;
  void spawn_audio_event(const AudioCallContext& context, const PlaybackStatus& status);
  float gain_of(const Playback& playback, const config::AudioConfig& audio) const;
  config::AudioConfig audio_config() const;

  AudioWorkerSetup setup_;
  std::shared_ptr<AudioDevice> device_;
  std::unique_ptr<AudioOutput> output_;
  FailedFlag failed_;
  std::unordered_map<PlaybackKey, Playback, PlaybackKeyHash> table_;
  std::deque<std::pair<PlaybackKey, PlaybackStatus>> finished_;
};

// Sends one "audio.event" to the session unless it has ended; never waits past its end.
boost::asio::awaitable<void> send_audio_event(AudioCallContext context, nlohmann::json status);

}  // namespace plivor::audio
