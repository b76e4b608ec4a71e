// Opening and decoding a plugin's sound file (WAV, FLAC, Ogg Vorbis, MP3; the format is read
// from the content) into a SoundSource for the mixer.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/audio/audio_output.hpp"
#include "core/audio/audio_protocol.hpp"

namespace plivor::audio {

// What a decoded file may claim; beyond it the file is refused as corrupt.
inline constexpr int min_sound_rate = 1000;
inline constexpr int max_sound_rate = 768000;
inline constexpr int max_sound_channels = 32;
inline constexpr long long max_sound_seconds = 24LL * 3600;

struct DecodedSound {
  std::unique_ptr<SoundSource> source;
  std::optional<std::uint64_t> duration_ms;  // none when the format does not tell
};

// Opens the resolved file (a regular file only, without blocking), probes it and, for a loop,
// builds a source that starts again at its end. The refusals: "audio file could not be opened",
// "unsupported or corrupt audio file; ..." and "could not loop audio source", each with a cause.
std::expected<DecodedSound, AudioError> open_sound(const std::filesystem::path& file, bool loop);

}  // namespace plivor::audio
