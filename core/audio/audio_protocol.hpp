// The plugin audio protocol as a plugin sees it: parameter types (read strictly, by name or by
// position), playback ids, source paths, statuses and every refusal text.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace plivor::audio {

enum class SourceRoot { plugin, data };

struct AudioSource {
  SourceRoot root = SourceRoot::plugin;
  std::string path;
};

struct AudioPlay {
  std::string playback_id;
  AudioSource source;
  std::uint8_t volume = 100;
  bool loop = false;
};

struct Volume {
  std::string playback_id;
  std::uint8_t volume = 0;
};

struct Seek {
  std::string playback_id;
  std::uint64_t position_ms = 0;
};

struct Control {
  std::string playback_id;
};

enum class AudioMethod { play, pause, resume, stop, set_volume, seek, status };

// Exact names only ("audio.play" ... "audio.status").
std::optional<AudioMethod> audio_method(std::string_view name);

// The decoder's text names the member and the problem.
std::expected<AudioPlay, std::string> read_audio_play(const nlohmann::json& params);
std::expected<Volume, std::string> read_volume(const nlohmann::json& params);
std::expected<Seek, std::string> read_seek(const nlohmann::json& params);
std::expected<Control, std::string> read_control(const nlohmann::json& params);
std::expected<AudioSource, std::string> read_audio_source(const nlohmann::json& value);

inline constexpr std::size_t max_playbacks_per_plugin = 4;
inline constexpr std::size_t max_playbacks_total = 32;
inline constexpr std::size_t finished_kept = 64;

namespace refusal {
inline constexpr std::string_view expired = "audio request belongs to an ended session or expired call";
inline constexpr std::string_view unknown_method =
    "unknown audio method; use play, pause, resume, stop, setVolume, seek or status";
inline constexpr std::string_view play_id_or_volume =
    "playbackId must use 1\u2013128 letters, digits, '.', '_' or '-'; volume must be 0\u2013100";
inline constexpr std::string_view limit = "audio limit reached (4 per plugin, 32 total); stop another playback first";
inline constexpr std::string_view relative_path = "audio source must be a relative path inside this plugin's code or data folder";
inline constexpr std::string_view folder_unavailable = "audio source folder is unavailable";
inline constexpr std::string_view file_missing = "audio source file does not exist";
inline constexpr std::string_view outside_or_not_file =
    "audio source must stay inside this plugin's folder and be a regular file";
inline constexpr std::string_view cannot_open = "audio file could not be opened";
inline constexpr std::string_view unsupported = "unsupported or corrupt audio file; use WAV, MP3, Ogg/Vorbis or FLAC";
inline constexpr std::string_view no_output = "no default audio output is available; connect an output device and retry";
inline constexpr std::string_view output_open = "could not open default audio output; check system audio settings";
inline constexpr std::string_view cannot_loop = "could not loop audio source";
inline constexpr std::string_view call_expired = "audio call expired before playback began";
inline constexpr std::string_view volume_range = "volume must be an integer from 0 to 100";
inline constexpr std::string_view invalid_id = "invalid playbackId; use 1\u2013128 letters, digits, '.', '_' or '-'";
inline constexpr std::string_view unknown_id = "unknown playbackId for this plugin session; start playback first";
inline constexpr std::string_view cannot_seek = "this source could not seek to the requested position";
inline constexpr std::string_view device_failed = "output device failed; start playback again after reconnecting";
}  // namespace refusal

// A refusal and the chain of its causes; written "message: cause: cause".
struct AudioError {
  std::string message;
  std::vector<std::string> causes;

  AudioError(std::string_view text) : message(text) {}  // NOLINT: refusals are texts
  AudioError(std::string_view text, std::string cause) : message(text), causes{std::move(cause)} {}
  std::string text() const;
};

// 1 to 128 bytes, each an ASCII letter or digit, '.', '_' or '-'.
bool valid_playback_id(std::string_view id);

// Plain names separated by "/" (doubled "/" allowed): no NUL, ':' or '\', no leading "/",
// no "." or ".." part.
bool plain_relative_path(std::string_view path);

// The checks on a source after the limits: the path's form, the folder and file resolved
// (links followed), the file inside the folder by whole components and a regular file.
std::expected<std::filesystem::path, AudioError> resolve_source(const std::filesystem::path& plugin_dir,
                                                                const std::filesystem::path& data_dir,
                                                                const AudioSource& source);

enum class PlaybackState { playing, paused, stopped, ended, error };
std::string_view state_name(PlaybackState state);

struct PlaybackStatus {
  std::string playback_id;
  PlaybackState state = PlaybackState::playing;
  std::uint64_t position_ms = 0;
  std::optional<std::uint64_t> duration_ms;
  std::uint8_t volume = 100;
  bool loop = false;
  std::optional<std::string> error;
};

nlohmann::json status_json(const PlaybackStatus& status);

}  // namespace plivor::audio
