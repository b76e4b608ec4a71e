// What the mix costs the output's thread: one 1024-frame block of 48 kHz stereo with 1, 8 and
// 32 voices (the most playbacks the worker allows), each decoding a 44.1 kHz WAV and resampled.
// A block is 21.3 ms of sound; the figure must stay far below that.
#include <benchmark/benchmark.h>

#include <sndfile.h>

#include <cmath>
#include <vector>

#include "core/audio/audio_output.hpp"
#include "core/audio/sound_file.hpp"
#include "core/files/temp_dir.hpp"

namespace {

using namespace plivor::audio;

void write_tone(const std::filesystem::path& path) {
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  std::vector<float> samples(44100 * 60);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * std::sin(static_cast<float>(i) * 0.06f);
  sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
}

void BM_MixBlock(benchmark::State& state) {
  plivor::files::TempDir dir("audio-bench");
  const auto path = dir.path() / "tone.wav";
  write_tone(path);
  auto mixer = std::make_shared<Mixer>(output_rate, output_channels);
  std::vector<std::unique_ptr<Player>> players;
  for (int i = 0; i < state.range(0); ++i) {
    auto sound = open_sound(path, true);
    players.push_back(mixer->add_player());
    players.back()->queue(std::move(sound->source));
    players.back()->set_gain(0.5f);
    players.back()->set_paused(false);
  }
  std::vector<float> block(1024 * output_channels);
  for (auto _ : state) {
    mixer->render(block.data(), 1024);
    benchmark::DoNotOptimize(block.data());
  }
}
BENCHMARK(BM_MixBlock)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
