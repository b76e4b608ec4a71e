// An output device for tests: no sound card, the test pulls the mix itself, makes the stream
// fail, or makes opening fail, on demand.
//
// Threads: the worker opens and closes outputs on its thread; every control may be called from
// any other thread meanwhile.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/audio/audio_output.hpp"

namespace plivor::audio {

class FakeAudioDevice final : public AudioDevice, public std::enable_shared_from_this<FakeAudioDevice> {
 public:
  std::expected<std::unique_ptr<AudioOutput>, OutputOpenError> open_default(FailedFlag failed) override;

  // Later opens fail this way; nullopt lets them succeed again.
  void refuse_opens(std::optional<OutputOpenError> error);
  // The open stream fails as a removed device would (the flag is set from this thread).
  void fail(const std::string& error);
  // `frames` frames of the current mix (2 channels interleaved), empty when no output is open.
  std::vector<float> render(std::size_t frames);
  bool is_open() const;
  int opens() const;

 private:
  friend class FakeOutput;
  mutable std::mutex mutex_;
  std::optional<OutputOpenError> refuse_;
  std::shared_ptr<Mixer> mixer_;
  FailedFlag failed_;
  int opens_ = 0;
};

}  // namespace plivor::audio
