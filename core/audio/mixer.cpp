/*
 * Mixes the sound of several players into one interleaved float block, bringing each source to the
 * output rate by linear interpolation. A player and the mixer share a Voice: the player's methods
 * change it and render plays it, both under the mixer's mutex. The mixer refers to voices weakly,
 * so a voice ends with its player. A seek crosses the two sides: the player leaves a target in the
 * voice and waits on seeks_, and the next render carries it out and wakes the waiter.
 */
#include "core/audio/audio_output.hpp"

#include <algorithm>
#include <limits>

#include "core/logging/log.hpp"

namespace plivor::audio {

namespace {
constexpr std::size_t read_block = 1024;
}

struct Player::Voice {
  bool paused = true;
  float gain = 1.0f;
  // Null before queue, after stop and once the sound has run out; render then skips the voice.
  std::unique_ptr<SoundSource> source;
  int source_rate = output_rate;
  int source_channels = 1;
  // Read-ahead of source frames and the two frames the output position lies between.
  std::vector<float> block;
  std::size_t block_frames = 0;
  std::size_t block_pos = 0;
  std::vector<float> prev, next;
  double frac = 0.0;
  bool primed = false;
  std::uint64_t consumed = 0;  // source frames taken so far (from the last seek on)
  std::optional<std::uint64_t> seek_target;
  // Counts requests, while seek_done holds the newest serial answered. A second seek overwrites
  // the target, and one render then answers both waiters.
  std::uint64_t seek_serial = 0;
  std::uint64_t seek_done = 0;
  SeekOutcome last_seek;

  void restart_reading() {
    block_frames = block_pos = 0;
    frac = 0.0;
    primed = false;
  }
  bool next_frame(std::vector<float>& into) {
    // Equal cursors, also right after restart_reading, mean the read-ahead is used up.
    if (block_pos == block_frames) {
      block_frames = source->read(block.data(), read_block);
      block_pos = 0;
      if (block_frames == 0) return false;
    }
    std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(block_pos * source_channels), source_channels, into.begin());
    ++block_pos;
    ++consumed;
    return true;
  }
};

void report_audio_output_failure(const FailedFlag& flag, const std::string& error) {
  logging::error("plivor::platform::audio", "audio output failed; reconnect the device and start playback again",
                 {{"error", error}});
  flag->store(true);
}

Player::Player(std::shared_ptr<Mixer> mixer, std::shared_ptr<Voice> voice)
    : mixer_(std::move(mixer)), voice_(std::move(voice)) {}

Player::~Player() {
  // render turns its weak reference into an owning one only under this lock, so holding it here
  // keeps the source from being destroyed inside the output's callback.
  std::lock_guard lock(mixer_->mutex_);
  voice_.reset();
}

void Player::set_paused(bool paused) {
  std::lock_guard lock(mixer_->mutex_);
  voice_->paused = paused;
}

bool Player::paused() const {
  std::lock_guard lock(mixer_->mutex_);
  return voice_->paused;
}

void Player::set_gain(float gain) {
  std::lock_guard lock(mixer_->mutex_);
  voice_->gain = gain;
}

void Player::queue(std::unique_ptr<SoundSource> source) {
  std::lock_guard lock(mixer_->mutex_);
  auto& v = *voice_;
  // position_ms divides by the rate, so it must not be zero.
  v.source_rate = std::max(1, source->sample_rate());
  v.source_channels = std::max(1, source->channels());
  v.block.assign(read_block * static_cast<std::size_t>(v.source_channels), 0.0f);
  v.prev.assign(static_cast<std::size_t>(v.source_channels), 0.0f);
  v.next = v.prev;
  v.source = std::move(source);
  v.consumed = 0;
  v.restart_reading();
}

std::size_t Player::queued() const {
  std::lock_guard lock(mixer_->mutex_);
  return voice_->source ? 1 : 0;
}

void Player::stop() {
  std::lock_guard lock(mixer_->mutex_);
  voice_->source.reset();
  voice_->seek_target.reset();
  // A waiting seek wakes, finds no source and returns applied instead of sitting out its bound.
  mixer_->seeks_.notify_all();
}

std::uint64_t Player::position_ms() const {
  std::lock_guard lock(mixer_->mutex_);
  return voice_->consumed * 1000 / static_cast<std::uint64_t>(voice_->source_rate);
}

Player::SeekOutcome Player::seek(std::uint64_t position_ms, std::chrono::milliseconds bound,
                                 const FailedFlag& failed) {
  std::unique_lock lock(mixer_->mutex_);
  auto& v = *voice_;
  if (!v.source) return {SeekResult::applied, {}};
  const auto rate = static_cast<std::uint64_t>(v.source_rate);
  const std::uint64_t seconds = position_ms / 1000;
  // Splitting off whole seconds keeps the product from overflowing, and a position too large
  // saturates. At 44100 Hz, 2500 ms gives 2 * 44100 + 500 * 44100 / 1000 = 110250.
  const std::uint64_t frame = seconds > std::numeric_limits<std::uint64_t>::max() / rate - 1
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : seconds * rate + (position_ms % 1000) * rate / 1000;
  v.seek_target = frame;
  const std::uint64_t serial = ++v.seek_serial;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // The flag is set without a wake-up, so the wait looks again every few milliseconds.
  for (;;) {
    if (v.seek_done >= serial) return v.last_seek;
    if (!v.source) return {SeekResult::applied, {}};
    if (failed && failed->load()) return {SeekResult::pending, {}};
    const auto now = std::chrono::steady_clock::now();
    // The target stays set after a pending answer, so a later render still applies it.
    if (now >= deadline) return {SeekResult::pending, {}};
    mixer_->seeks_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(5)));
  }
}

Mixer::Mixer(int rate, int channels) : rate_(rate), channels_(channels) {}

// The mixer must be owned by a shared_ptr, or shared_from_this throws.
std::unique_ptr<Player> Mixer::add_player() {
  auto voice = std::make_shared<Player::Voice>();
  std::lock_guard lock(mutex_);
  std::erase_if(voices_, [](const auto& w) { return w.expired(); });
  voices_.push_back(voice);
  return std::unique_ptr<Player>(new Player(shared_from_this(), std::move(voice)));
}

void Mixer::render(float* out, std::size_t frames) {
  std::fill_n(out, frames * static_cast<std::size_t>(channels_), 0.0f);
  std::lock_guard lock(mutex_);
  bool seeked = false;
  for (const auto& weak : voices_) {
    auto voice = weak.lock();
    if (!voice) continue;
    // Handled before the pause check, so a paused voice seeks too. On failure the position and
    // read-ahead stay as they were, and the sound goes on from there.
    if (voice->seek_target) {
      const std::uint64_t target = *voice->seek_target;
      voice->seek_target.reset();
      auto done = voice->source ? voice->source->seek(target) : std::expected<void, std::string>{};
      if (done) {
        voice->consumed = target;
        voice->restart_reading();
        voice->last_seek = {Player::SeekResult::applied, {}};
      } else {
        voice->last_seek = {Player::SeekResult::failed, done.error()};
      }
      voice->seek_done = voice->seek_serial;
      seeked = true;
    }
    if (!voice->paused && voice->source) render_voice(*voice, out, frames);
  }
  if (seeked) seeks_.notify_all();
  // Voices add up unbounded, so the limit applies to the finished sum.
  for (std::size_t i = 0; i < frames * static_cast<std::size_t>(channels_); ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

void Mixer::render_voice(Player::Voice& v, float* out, std::size_t frames) {
  // Source frames per output frame: 24000 Hz into 48000 Hz gives 0.5, 96000 Hz gives 2 and passes
  // the loop below twice per output frame.
  const double step = static_cast<double>(v.source_rate) / rate_;
  if (!v.primed) {
    if (!v.next_frame(v.prev)) {
      v.source.reset();
      return;
    }
    // A source of a single frame has no successor, so it is held against itself.
    if (!v.next_frame(v.next)) v.next = v.prev;
    v.primed = true;
  }
  for (std::size_t f = 0; f < frames; ++f) {
    while (v.frac >= 1.0) {
      v.prev = v.next;
      if (!v.next_frame(v.next)) {
        v.source.reset();  // ran out: nothing queued any more
        return;
      }
      v.frac -= 1.0;
    }
    const float t = static_cast<float>(v.frac);
    for (int c = 0; c < channels_; ++c) {
      // A mono source feeds every output channel; source channels beyond the output's are dropped.
      const auto sc = static_cast<std::size_t>(std::min(c, v.source_channels - 1));
      const float sample = v.prev[sc] + (v.next[sc] - v.prev[sc]) * t;
      out[f * static_cast<std::size_t>(channels_) + static_cast<std::size_t>(c)] += v.gain * sample;
    }
    v.frac += step;
  }
}

}  // namespace plivor::audio
