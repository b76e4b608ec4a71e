// The default output through SDL: one device per open output, our mixer in its callback.
#include "core/audio/audio_libraries.hpp"
#include "core/audio/audio_output.hpp"

namespace plivor::audio {

namespace {

// Ending SDL whole, once nothing of it is in use, also frees its hints and per-thread texts.
void quit_audio(const SdlApi& sdl) {
  sdl.SDL_QuitSubSystem(SDL_INIT_AUDIO);
  if (sdl.SDL_WasInit(SDL_INIT_EVERYTHING) == 0) sdl.SDL_Quit();
}

class SdlOutput final : public AudioOutput {
 public:
  SdlOutput(const SdlApi& sdl, std::shared_ptr<Mixer> mixer, FailedFlag failed)
      : sdl_(sdl), mixer_(std::move(mixer)), failed_(std::move(failed)) {}
  ~SdlOutput() override {
    if (device_ != 0) sdl_.SDL_CloseAudioDevice(device_);
    quit_audio(sdl_);
  }

  std::expected<void, OutputOpenError> open() {
    SDL_AudioSpec want{};
    want.freq = mixer_->rate();
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(mixer_->channels());
    want.samples = 1024;
    want.callback = &SdlOutput::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No allowed changes: SDL converts our format to the device's own.
    device_ = sdl_.SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) return std::unexpected(OutputOpenError{OutputOpenError::Kind::open_failed, sdl_.SDL_GetError()});
    sdl_.SDL_PauseAudioDevice(device_, 0);
    return {};
  }

  Mixer& mixer() override { return *mixer_; }

  void check_device() override {
    if (reported_ || device_ == 0) return;
    if (sdl_.SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) {
      reported_ = true;
      report_audio_output_failure(failed_, "the audio device was disconnected");
    }
  }

 private:
  static void callback(void* self, Uint8* stream, int length) {
    auto* out = static_cast<SdlOutput*>(self);
    const auto frames = static_cast<std::size_t>(length) / (sizeof(float) * static_cast<std::size_t>(out->mixer_->channels()));
    out->mixer_->render(reinterpret_cast<float*>(stream), frames);
  }

  const SdlApi& sdl_;
  std::shared_ptr<Mixer> mixer_;
  FailedFlag failed_;
  SDL_AudioDeviceID device_ = 0;
  bool reported_ = false;
};

class SdlDevice final : public AudioDevice {
 public:
  std::expected<std::unique_ptr<AudioOutput>, OutputOpenError> open_default(FailedFlag failed) override {
    auto loaded = sdl_api();
    if (!loaded) return std::unexpected(OutputOpenError{OutputOpenError::Kind::no_device, std::move(loaded.error())});
    const SdlApi& sdl = **loaded;
    // The audio subsystem brings SDL's event subsystem, which would otherwise take SIGINT and
    // SIGTERM from the program.
    sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "plivor");
    if (sdl.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      OutputOpenError error{OutputOpenError::Kind::no_device, sdl.SDL_GetError()};
      if (sdl.SDL_WasInit(SDL_INIT_EVERYTHING) == 0) sdl.SDL_Quit();
      return std::unexpected(std::move(error));
    }
    auto output =
        std::make_unique<SdlOutput>(sdl, std::make_shared<Mixer>(output_rate, output_channels), std::move(failed));
    if (auto opened = output->open(); !opened) return std::unexpected(opened.error());
    return output;
  }
};

}  // namespace

std::shared_ptr<AudioDevice> sdl_audio_device() { return std::make_shared<SdlDevice>(); }

}  // namespace plivor::audio
