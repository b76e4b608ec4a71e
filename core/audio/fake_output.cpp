/*
 * Stands in for a sound card: opening creates a real mixer, which the device and its output share,
 * and the controls act on whichever output was opened last. The device's mutex guards that shared
 * state.
 */
#include "core/audio/fake_output.hpp"

namespace plivor::audio {

class FakeOutput final : public AudioOutput {
 public:
  FakeOutput(std::shared_ptr<FakeAudioDevice> device, std::shared_ptr<Mixer> mixer)
      : device_(std::move(device)), mixer_(std::move(mixer)) {}
  ~FakeOutput() override {
    std::lock_guard lock(device_->mutex_);
    // Only the current output clears the state. If a second open has already replaced the mixer,
    // destroying the older output must not make the newer one look closed.
    if (device_->mixer_ == mixer_) {
      device_->mixer_.reset();
      device_->failed_.reset();
    }
  }
  Mixer& mixer() override { return *mixer_; }

 private:
  std::shared_ptr<FakeAudioDevice> device_;
  std::shared_ptr<Mixer> mixer_;
};

std::expected<std::unique_ptr<AudioOutput>, OutputOpenError> FakeAudioDevice::open_default(FailedFlag failed) {
  std::lock_guard lock(mutex_);
  if (refuse_) return std::unexpected(*refuse_);
  mixer_ = std::make_shared<Mixer>(output_rate, output_channels);
  failed_ = std::move(failed);
  ++opens_;
  // `shared_from_this` requires the device to be owned by a shared_ptr; the output then keeps it
  // alive.
  return std::make_unique<FakeOutput>(shared_from_this(), mixer_);
}

void FakeAudioDevice::refuse_opens(std::optional<OutputOpenError> error) {
  std::lock_guard lock(mutex_);
  refuse_ = std::move(error);
}

void FakeAudioDevice::fail(const std::string& error) {
  FailedFlag flag;
  {
    std::lock_guard lock(mutex_);
    flag = failed_;
  }
  if (flag) report_audio_output_failure(flag, error);
}

std::vector<float> FakeAudioDevice::render(std::size_t frames) {
  std::shared_ptr<Mixer> mixer;
  {
    std::lock_guard lock(mutex_);
    // The copy keeps the mixer alive if the output closes meanwhile, and lets rendering run
    // without the device's lock.
    mixer = mixer_;
  }
  if (!mixer) return {};
  std::vector<float> out(frames * output_channels);
  mixer->render(out.data(), frames);
  return out;
}

bool FakeAudioDevice::is_open() const {
  std::lock_guard lock(mutex_);
  return mixer_ != nullptr;
}

int FakeAudioDevice::opens() const {
  std::lock_guard lock(mutex_);
  return opens_;
}

}  // namespace plivor::audio
