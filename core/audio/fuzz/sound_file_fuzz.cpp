// The decoder on arbitrary file contents, played through the mixer with a seek: never a crash,
// never a sample outside the output's range.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "core/audio/audio_output.hpp"
#include "core/audio/sound_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plivor::audio;
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("plivor-sound-fuzz-" + std::to_string(::getpid()));
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto sound = open_sound(path, size % 2 == 1);
  std::filesystem::remove(path);
  if (!sound) return 0;
  auto mixer = std::make_shared<Mixer>(output_rate, output_channels);
  auto player = mixer->add_player();
  player->queue(std::move(sound->source));
  player->set_paused(false);
  std::vector<float> block(256 * output_channels);
  for (int i = 0; i < 8 && player->queued(); ++i) {
    mixer->render(block.data(), 256);
    for (float v : block) {
      if (!(v >= -1.0f && v <= 1.0f)) std::abort();
    }
  }
  return 0;
}
