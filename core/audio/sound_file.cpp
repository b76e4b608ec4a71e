#include "core/audio/sound_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/audio/audio_libraries.hpp"
#include "core/files/read_file.hpp"

namespace plivor::audio {

namespace {

std::string system_text(int error) { return std::strerror(error); }

constexpr int max_wraps_per_read = 64;
// A looping sound up to this many samples is held decoded, so a file of a few frames does not
// cost a decoder call and a seek for every few frames the mixer takes.
constexpr sf_count_t max_cached_loop_samples = sf_count_t{1} << 18;

class SndfileSource final : public SoundSource {
 public:
  SndfileSource(const SndfileApi& sf, SNDFILE* file, const SF_INFO& info, bool loop)
      : sf_(sf), file_(file), info_(info), loop_(loop) {
    if (loop_ && info_.frames > 0 && info_.frames <= max_cached_loop_samples / info_.channels) {
      cache_.resize(static_cast<std::size_t>(info_.frames * info_.channels));
      const auto got = sf_.sf_readf_float(file_, cache_.data(), info_.frames);
      cache_.resize(got > 0 ? static_cast<std::size_t>(got * info_.channels) : 0);
      cached_ = true;
    }
  }
  ~SndfileSource() override { sf_.sf_close(file_); }

  int sample_rate() const override { return info_.samplerate; }
  int channels() const override { return info_.channels; }

  // A loop fills the whole block, wrapping as often as a short file needs (bounded), so a sound
  // of a few frames costs the mixer one call per block rather than one per frame.
  std::size_t read(float* out, std::size_t frames) override {
    const auto width = static_cast<std::size_t>(info_.channels);
    if (cached_) {
      if (cache_.empty()) return 0;
      for (std::size_t i = 0; i < frames * width; ++i) {
        out[i] = cache_[cache_pos_];
        cache_pos_ = (cache_pos_ + 1) % cache_.size();
      }
      return frames;
    }
    std::size_t total = 0;
    bool wrapped_empty = false;
    for (int wraps = 0; total < frames && wraps <= max_wraps_per_read;) {
      const auto got = sf_.sf_readf_float(file_, out + total * width, static_cast<sf_count_t>(frames - total));
      if (got > 0) {
        total += static_cast<std::size_t>(got);
        wrapped_empty = false;
        continue;
      }
      if (!loop_ || wrapped_empty || sf_.sf_seek(file_, 0, SEEK_SET) != 0) break;
      wrapped_empty = true;  // a file that yields nothing right after a wrap holds no frames
      ++wraps;
    }
    return total;
  }

  std::expected<void, std::string> seek(std::uint64_t frame) override {
    if (cached_) {
      const std::uint64_t frames = cache_.size() / static_cast<std::size_t>(info_.channels);
      if (frame > frames) return std::unexpected(std::string("the position lies past the end of the sound"));
      cache_pos_ = frame == frames ? 0 : static_cast<std::size_t>(frame) * static_cast<std::size_t>(info_.channels);
      return {};
    }
    const auto to = static_cast<sf_count_t>(std::min<std::uint64_t>(frame, std::numeric_limits<sf_count_t>::max()));
    if (sf_.sf_seek(file_, to, SEEK_SET) < 0) return std::unexpected(std::string(sf_.sf_strerror(file_)));
    return {};
  }

 private:
  const SndfileApi& sf_;
  SNDFILE* file_;
  SF_INFO info_;
  bool loop_;
  bool cached_ = false;
  std::vector<float> cache_;
  std::size_t cache_pos_ = 0;
};


// A header is the file's own claim: rates, channel counts and lengths no real sound has would
// have the mixer decode millions of frames per output block.
std::optional<std::string> implausible_format(const SF_INFO& info) {
  if (info.channels <= 0) return "the file holds no audio channels";
  if (info.channels > max_sound_channels) {
    return "the file claims " + std::to_string(info.channels) + " channels; at most " +
           std::to_string(max_sound_channels) + " are played";
  }
  if (info.samplerate < min_sound_rate || info.samplerate > max_sound_rate) {
    return "the file claims a sample rate of " + std::to_string(info.samplerate) + " Hz; " +
           std::to_string(min_sound_rate) + " to " + std::to_string(max_sound_rate) + " Hz are played";
  }
  if (info.frames != SF_COUNT_MAX && info.frames > max_sound_seconds * static_cast<sf_count_t>(info.samplerate)) {
    return "the file claims " + std::to_string(info.frames) + " frames, more than " +
           std::to_string(max_sound_seconds / 3600) + " hours of sound";
  }
  return std::nullopt;
}

// The decoder owns `fd` from here on, also when it fails.
std::expected<std::unique_ptr<SndfileSource>, std::string> decode(int fd, bool loop, SF_INFO& info) {
  auto loaded = sndfile_api();
  if (!loaded) {
    ::close(fd);
    return std::unexpected(std::move(loaded.error()));
  }
  const SndfileApi& sf = **loaded;
  info = SF_INFO{};
  SNDFILE* file = sf.sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
  if (!file) {
    std::string why = sf.sf_strerror(nullptr);
    return std::unexpected(std::move(why));
  }
  if (auto insane = implausible_format(info)) {
    sf.sf_close(file);
    return std::unexpected(std::move(*insane));
  }
  return std::make_unique<SndfileSource>(sf, file, info, loop);
}

}  // namespace

std::expected<DecodedSound, AudioError> open_sound(const std::filesystem::path& path, bool loop) {
  auto first = files::open_regular_file(path);
  if (!first) return std::unexpected(AudioError(refusal::cannot_open, first.error().message()));
  // The path was checked resolved; a link swapped in since then must not lead the read elsewhere.
  struct stat opened {};
  struct stat named {};
  if (::fstat(first->fd(), &opened) != 0 || ::lstat(path.c_str(), &named) != 0 || S_ISLNK(named.st_mode) ||
      opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    return std::unexpected(AudioError(refusal::cannot_open, "the file changed while it was opened"));
  }

  const int duplicate = ::dup(first->fd());
  if (duplicate < 0) return std::unexpected(AudioError(system_text(errno)));
  SF_INFO info;
  auto probed = decode(duplicate, false, info);
  if (!probed) return std::unexpected(AudioError(refusal::unsupported, probed.error()));
  DecodedSound out;
  if (info.frames > 0 && info.frames != SF_COUNT_MAX) {
    out.duration_ms = static_cast<std::uint64_t>(info.frames) * 1000 / static_cast<std::uint64_t>(info.samplerate);
  } else if (info.frames == 0) {
    out.duration_ms = 0;
  }
  if (!loop) {
    out.source = std::move(*probed);
    return out;
  }
  probed->reset();
  // The looping decoder reads from the start of the first handle.
  if (::lseek(first->fd(), 0, SEEK_SET) != 0) return std::unexpected(AudioError(system_text(errno)));
  const int again = ::dup(first->fd());
  if (again < 0) return std::unexpected(AudioError(system_text(errno)));
  SF_INFO loop_info;
  auto looping = decode(again, true, loop_info);
  if (!looping) return std::unexpected(AudioError(refusal::cannot_loop, looping.error()));
  out.source = std::move(*looping);
  return out;
}

}  // namespace plivor::audio
