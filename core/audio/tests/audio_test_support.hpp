// Sound files made on the spot, and a plugin session whose notifications a test reads back.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "core/audio/audio_worker.hpp"

namespace plivor::audio::testing {

// A sine tone of `seconds` at `rate`, written by libsndfile in `format` (SF_FORMAT_WAV |
// SF_FORMAT_PCM_16 ...). False when this libsndfile cannot write the format.
inline bool write_tone(const std::filesystem::path& path, int format, double seconds, int rate = 44100,
                       int channels = 1, float amplitude = 0.5f) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<float> samples(frames * static_cast<std::size_t>(channels));
  for (std::size_t f = 0; f < frames; ++f) {
    const float v = amplitude * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(f) / rate));
    for (int c = 0; c < channels; ++c) samples[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = v;
  }
  sf_writef_float(file, samples.data(), static_cast<sf_count_t>(frames));
  sf_close(file);
  return true;
}

inline double rms(const std::vector<float>& samples) {
  double sum = 0;
  for (float s : samples) sum += static_cast<double>(s) * s;
  return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// One plugin session: its context and the lines queued towards the plugin.
struct Session {
  Session(boost::asio::io_context& io, std::string plugin_id, std::uint64_t session_id,
          std::filesystem::path plugin_dir, std::filesystem::path data_dir)
      : io(io),
        ends(plugins::StdinQueue::make(io.get_executor(), plugins::stdin_queue_capacity)),
        context{std::move(plugin_id), std::move(plugin_dir), std::move(data_dir), session_id,
                plugins::RpcClient(ends.senders[0], std::make_shared<plugins::PendingTable>()),
                plugins::CancellationToken()} {}
  // Ends the session, so event tasks still waiting for room in its queue finish.
  ~Session() {
    context.stopped.cancel();
    io.restart();
    io.poll();
  }

  // The params of every "audio.event" queued since the last call.
  std::vector<nlohmann::json> events() {
    std::vector<nlohmann::json> out;
    std::optional<std::string> line;
    while (ends.receiver.try_receive(line)) {
      auto message = nlohmann::json::parse(*line);
      if (message.value("method", "") == "audio.event") out.push_back(message["params"]);
    }
    return out;
  }

  boost::asio::io_context& io;
  plugins::StdinQueue::Ends ends;
  AudioCallContext context;
};

}  // namespace plivor::audio::testing
