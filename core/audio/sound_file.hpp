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

struct DecodedSound {
  std::unique_ptr<SoundSource> source;
  std::optional<std::uint64_t> duration_ms;  // none when the format does not tell
};

// Opens the resolved file (a regular file only, without blocking), probes it and, for a loop,
// builds a source that starts again at its end. The refusals: "audio file could not be opened",
// "unsupported or corrupt audio file; ..." and "could not loop audio source", each with a cause.
std::expected<DecodedSound, AudioError> open_sound(const std::filesystem::path& file, bool loop);

}  // namespace plivor::audio
