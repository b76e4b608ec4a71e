// The output side of plugin sounds: decoded sources, our own mixer with one player per playback,
// and the output device that pulls the mix. The worker thread owns the players; the output's
// thread only renders through Mixer::render. The one thing the output reports back is the
// atomic failed flag.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plivor::audio {

inline constexpr int output_rate = 48000;
inline constexpr int output_channels = 2;

// Interleaved 32-bit float frames at the source's own rate and channel count.
class SoundSource {
 public:
  virtual ~SoundSource() = default;
  virtual int sample_rate() const = 0;
  virtual int channels() const = 0;
  // Up to `frames` frames into `out` (frames × channels values); 0 at the end.
  virtual std::size_t read(float* out, std::size_t frames) = 0;
  virtual std::expected<void, std::string> seek(std::uint64_t frame) = 0;
};

using FailedFlag = std::shared_ptr<std::atomic<bool>>;

// Logs the failure and sets the flag; the output's own thread calls it.
void report_audio_output_failure(const FailedFlag& flag, const std::string& error);

class Mixer;

// One playback's voice in the mix. Every member is for the worker thread.
class Player {
 public:
  void set_paused(bool paused);
  bool paused() const;
  void set_gain(float gain);
  void queue(std::unique_ptr<SoundSource> source);
  // 1 while the queued source has not run out, else 0.
  std::size_t queued() const;
  // No more sound from this player.
  void stop();
  std::uint64_t position_ms() const;

  enum class SeekResult { applied, failed, pending };
  struct SeekOutcome {
    SeekResult result = SeekResult::pending;
    std::string error;
  };
  // Asks the output to move to `position_ms` and waits until it did, the source went away,
  // `failed` is set, or `bound` passed (the seek then stays requested: pending). With nothing
  // queued it returns `applied` at once and changes nothing.
  SeekOutcome seek(std::uint64_t position_ms, std::chrono::milliseconds bound, const FailedFlag& failed);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

 private:
  friend class Mixer;
  struct Voice;
  Player(std::shared_ptr<Mixer> mixer, std::shared_ptr<Voice> voice);
  std::shared_ptr<Mixer> mixer_;
  std::shared_ptr<Voice> voice_;
};

class Mixer : public std::enable_shared_from_this<Mixer> {
 public:
  Mixer(int rate, int channels);
  int rate() const { return rate_; }
  int channels() const { return channels_; }
  // A new player, paused, with nothing queued.
  std::unique_ptr<Player> add_player();
  // The output's thread: `frames` frames of the mix into `out`.
  void render(float* out, std::size_t frames);

 private:
  friend class Player;
  void render_voice(Player::Voice& voice, float* out, std::size_t frames);
  mutable std::mutex mutex_;  // guards every voice
  std::condition_variable seeks_;
  std::vector<std::weak_ptr<Player::Voice>> voices_;
  int rate_;
  int channels_;
};

// An open output stream on the default device, pulling from its mixer until destroyed.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  virtual Mixer& mixer() = 0;
  // Run by the worker's pass: reports a device that went away into the failed flag.
  virtual void check_device() {}
};

struct OutputOpenError {
  enum class Kind { no_device, open_failed } kind;
  std::string cause;
};

// Opens the default output device; `failed` is set when the stream fails later.
class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual std::expected<std::unique_ptr<AudioOutput>, OutputOpenError> open_default(FailedFlag failed) = 0;
};

// The default output through SDL (SDL_AUDIODRIVER picks the driver; "disk" writes the mix to
// SDL_DISKAUDIOFILE).
std::shared_ptr<AudioDevice> sdl_audio_device();

}  // namespace plivor::audio
