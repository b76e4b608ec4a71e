#include "core/audio/sound_file.hpp"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace plivor::audio {

namespace {

std::string system_text(int error) { return std::strerror(error); }

class FileHandle {
 public:
  explicit FileHandle(int fd = -1) : fd_(fd) {}
  FileHandle(FileHandle&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

class SndfileSource final : public SoundSource {
 public:
  SndfileSource(SNDFILE* file, const SF_INFO& info, bool loop) : file_(file), info_(info), loop_(loop) {}
  ~SndfileSource() override { sf_close(file_); }

  int sample_rate() const override { return info_.samplerate; }
  int channels() const override { return info_.channels; }

  std::size_t read(float* out, std::size_t frames) override {
    auto got = sf_readf_float(file_, out, static_cast<sf_count_t>(frames));
    if (got <= 0 && loop_ && sf_seek(file_, 0, SEEK_SET) == 0) {
      got = sf_readf_float(file_, out, static_cast<sf_count_t>(frames));
    }
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }

  std::expected<void, std::string> seek(std::uint64_t frame) override {
    const auto to = static_cast<sf_count_t>(std::min<std::uint64_t>(frame, std::numeric_limits<sf_count_t>::max()));
    if (sf_seek(file_, to, SEEK_SET) < 0) return std::unexpected(std::string(sf_strerror(file_)));
    return {};
  }

 private:
  SNDFILE* file_;
  SF_INFO info_;
  bool loop_;
};

// The decoder owns `fd` from here on, also when it fails.
std::expected<std::unique_ptr<SndfileSource>, std::string> decode(int fd, bool loop, SF_INFO& info) {
  info = SF_INFO{};
  SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
  if (!file) {
    std::string why = sf_strerror(nullptr);
    return std::unexpected(std::move(why));
  }
  if (info.channels <= 0 || info.samplerate <= 0) {
    sf_close(file);
    return std::unexpected(std::string("the file holds no audio channels"));
  }
  return std::make_unique<SndfileSource>(file, info, loop);
}

}  // namespace

std::expected<DecodedSound, AudioError> open_sound(const std::filesystem::path& path, bool loop) {
  // Non-blocking, so a FIFO put in place of the checked file cannot hang the thread; then only
  // a regular file is read.
  FileHandle first(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  if (first.get() < 0) return std::unexpected(AudioError(refusal::cannot_open, system_text(errno)));
  struct stat st {};
  if (::fstat(first.get(), &st) != 0) return std::unexpected(AudioError(refusal::cannot_open, system_text(errno)));
  if (!S_ISREG(st.st_mode)) return std::unexpected(AudioError(refusal::cannot_open, "not a regular file"));
  const int flags = ::fcntl(first.get(), F_GETFL);
  if (flags >= 0) ::fcntl(first.get(), F_SETFL, flags & ~O_NONBLOCK);

  const int duplicate = ::dup(first.get());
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
  if (::lseek(first.get(), 0, SEEK_SET) != 0) return std::unexpected(AudioError(system_text(errno)));
  SF_INFO again;
  auto looping = decode(first.release(), true, again);
  if (!looping) return std::unexpected(AudioError(refusal::cannot_loop, looping.error()));
  out.source = std::move(*looping);
  return out;
}

}  // namespace plivor::audio
