#include "core/audio/sound_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "core/audio/audio_libraries.hpp"
#include "core/files/read_file.hpp"

namespace plivor::audio {

namespace {

std::string system_text(int error) { return std::strerror(error); }

class SndfileSource final : public SoundSource {
 public:
  SndfileSource(const SndfileApi& sf, SNDFILE* file, const SF_INFO& info, bool loop)
      : sf_(sf), file_(file), info_(info), loop_(loop) {}
  ~SndfileSource() override { sf_.sf_close(file_); }

  int sample_rate() const override { return info_.samplerate; }
  int channels() const override { return info_.channels; }

  std::size_t read(float* out, std::size_t frames) override {
    auto got = sf_.sf_readf_float(file_, out, static_cast<sf_count_t>(frames));
    if (got <= 0 && loop_ && sf_.sf_seek(file_, 0, SEEK_SET) == 0) {
      got = sf_.sf_readf_float(file_, out, static_cast<sf_count_t>(frames));
    }
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }

  std::expected<void, std::string> seek(std::uint64_t frame) override {
    const auto to = static_cast<sf_count_t>(std::min<std::uint64_t>(frame, std::numeric_limits<sf_count_t>::max()));
    if (sf_.sf_seek(file_, to, SEEK_SET) < 0) return std::unexpected(std::string(sf_.sf_strerror(file_)));
    return {};
  }

 private:
  const SndfileApi& sf_;
  SNDFILE* file_;
  SF_INFO info_;
  bool loop_;
};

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
  if (info.channels <= 0 || info.samplerate <= 0) {
    sf.sf_close(file);
    return std::unexpected(std::string("the file holds no audio channels"));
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
