/*
 * Turns a plugin's JSON parameters into typed values and a playback's status back into JSON, with
 * the checks on ids and paths beside them. The record tables describe each parameter type to the
 * generic decoder; the `read_` functions run it through `read_params` and reduce its error to
 * text. Decoding settles shape and types only, so the id's form and the source path are separate
 * steps, through `valid_playback_id` and `resolve_source`.
 */
#include "core/audio/audio_protocol.hpp"

#include <array>
#include <system_error>
#include <utility>

#include "core/json/record.hpp"

namespace plivor::audio {
namespace json = plivor::json;
}

namespace plivor::json {

using audio::AudioPlay;
using audio::AudioSource;
using audio::Control;
using audio::Seek;
using audio::SourceRoot;
using audio::Volume;

template <>
struct EnumNames<SourceRoot> {
  static constexpr std::array<std::pair<SourceRoot, std::string_view>, 2> values{
      {{SourceRoot::plugin, "plugin"}, {SourceRoot::data, "data"}}};
};

namespace {
// A null is a value like any other: where an integer is expected it is a type error.
const FieldOptions strict{.null = Null::value};
}  // namespace

template <>
struct RecordOf<AudioSource> {
  static const Record<AudioSource>& record() {
    static const Record<AudioSource> r = Record<AudioSource>("AudioSource")
                                             .required("root", &AudioSource::root)
                                             .required("path", &AudioSource::path)
                                             .accept_sequence()
                                             .deny_unknown();
    return r;
  }
};

template <>
struct RecordOf<AudioPlay> {
  static const Record<AudioPlay>& record() {
    // The order of the members is part of the protocol, since parameters may also come by
    // position: moving `volume` before `source` would change what an existing array means.
    static const Record<AudioPlay> r = Record<AudioPlay>("AudioPlay")
                                           .required("playbackId", &AudioPlay::playback_id)
                                           .required("source", &AudioPlay::source)
                                           .optional("volume", &AudioPlay::volume, strict)
                                           .optional("loop", &AudioPlay::loop, strict)
                                           .accept_sequence()
                                           .deny_unknown();
    return r;
  }
};

template <>
struct RecordOf<Volume> {
  static const Record<Volume>& record() {
    static const Record<Volume> r = Record<Volume>("Volume")
                                        .required("playbackId", &Volume::playback_id)
                                        .required("volume", &Volume::volume)
                                        .accept_sequence()
                                        .deny_unknown();
    return r;
  }
};

template <>
struct RecordOf<Seek> {
  static const Record<Seek>& record() {
    // By position, ["intro", 1500] gives playback_id "intro" and position_ms 1500.
    static const Record<Seek> r = Record<Seek>("Seek")
                                      .required("playbackId", &Seek::playback_id)
                                      .required("positionMs", &Seek::position_ms)
                                      .accept_sequence()
                                      .deny_unknown();
    return r;
  }
};

template <>
struct RecordOf<Control> {
  static const Record<Control>& record() {
    static const Record<Control> r = Record<Control>("Control")
                                         .required("playbackId", &Control::playback_id)
                                         .accept_sequence()
                                         .deny_unknown();
    return r;
  }
};

}  // namespace plivor::json

namespace plivor::audio {

namespace {

// No value limits are applied here: a volume of 150 fits the 8-bit member, so the 0 to 100 rule is
// left to the caller.
template <class T>
std::expected<T, std::string> read_params(const nlohmann::json& params) {
  auto value = json::from_value<T>(params);
  if (!value) return std::unexpected(value.error().to_string());
  return std::move(*value);
}

}  // namespace

std::optional<AudioMethod> audio_method(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, AudioMethod>, 7> names{{
      {"audio.play", AudioMethod::play},
      {"audio.pause", AudioMethod::pause},
      {"audio.resume", AudioMethod::resume},
      {"audio.stop", AudioMethod::stop},
      {"audio.setVolume", AudioMethod::set_volume},
      {"audio.seek", AudioMethod::seek},
      {"audio.status", AudioMethod::status},
  }};
  // The comparison is case-sensitive and covers the "audio." prefix, so "audio.setvolume" and a
  // bare "play" both give nullopt.
  for (const auto& [n, m] : names) {
    if (n == name) return m;
  }
  return std::nullopt;
}

std::expected<AudioPlay, std::string> read_audio_play(const nlohmann::json& p) { return read_params<AudioPlay>(p); }
std::expected<Volume, std::string> read_volume(const nlohmann::json& p) { return read_params<Volume>(p); }
std::expected<Seek, std::string> read_seek(const nlohmann::json& p) { return read_params<Seek>(p); }
std::expected<Control, std::string> read_control(const nlohmann::json& p) { return read_params<Control>(p); }
std::expected<AudioSource, std::string> read_audio_source(const nlohmann::json& v) {
  return read_params<AudioSource>(v);
}

std::string AudioError::text() const {
  std::string out = message;
  for (const auto& cause : causes) {
    out += ": ";
    out += cause;
  }
  return out;
}

bool valid_playback_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (const char c : id) {
    // Explicit ranges keep the answer independent of the locale, and the bytes of a non-ASCII
    // UTF-8 character fall outside all of them.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool plain_relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  // The length 3 is given explicitly because a view built from the bare literal would end before
  // the NUL and let that byte through.
  if (path.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos) return false;
  bool named = false;
  std::size_t start = 0;
  // `<=` lets a trailing "/" yield one last empty part. For "a//b" (size 4) the parts are "a", ""
  // and "b" with start at 0, 2 and 3; then start becomes 5 and the loop ends before `substr` could
  // throw.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part == "." || part == "..") return false;
    if (!part.empty()) named = true;
    start = end + 1;
  }
  return named;
}

std::expected<std::filesystem::path, AudioError> resolve_source(const std::filesystem::path& plugin_dir,
                                                                const std::filesystem::path& data_dir,
                                                                const AudioSource& source) {
  namespace fs = std::filesystem;
  // The form is checked before the disk is touched. It also matters for the join below, where an
  // absolute right-hand path would replace the folder instead of extending it.
  if (!plain_relative_path(source.path)) return std::unexpected(AudioError(refusal::relative_path));
  std::error_code ec;
  // The folder is resolved as well as the file, so both are compared in the same form. Were the
  // data folder itself reached through a link, an unresolved prefix would make its own files look
  // outside.
  const fs::path folder = fs::canonical(source.root == SourceRoot::plugin ? plugin_dir : data_dir, ec);
  if (ec || folder.empty()) return std::unexpected(AudioError(refusal::folder_unavailable));
  // `canonical` needs an existing target, and any failure, such as a directory that may not be
  // searched, is reported as a missing file too.
  const fs::path file = fs::canonical(folder / fs::path(source.path), ec);
  if (ec) return std::unexpected(AudioError(refusal::file_missing));
  // Whole components: "/a/bc" does not lie inside "/a/b".
  auto f = file.begin();
  // With folder /p/x and file /p/x/s/a.ogg the walk matches "/", "p" and "x" and leaves `f` at
  // "s". A link inside the folder that leads to /q/a.ogg fails at the second component.
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
    if (f == file.end() || *f != *d) return std::unexpected(AudioError(refusal::outside_or_not_file));
  }
  // `f` at the end means the source resolved to the folder itself. `ec` is tested last because
  // `status` has to run first to set it.
  if (f == file.end() || !fs::is_regular_file(fs::status(file, ec)) || ec) {
    return std::unexpected(AudioError(refusal::outside_or_not_file));
  }
  return file;
}

std::string_view state_name(PlaybackState state) {
  // Without a default case, compilers that warn about unhandled enumerators can point at a newly
  // added state; the return after the switch covers values outside the enum.
  switch (state) {
    case PlaybackState::playing:
      return "playing";
    case PlaybackState::paused:
      return "paused";
    case PlaybackState::stopped:
      return "stopped";
    case PlaybackState::ended:
      return "ended";
    case PlaybackState::error:
      return "error";
  }
  return "error";
}

// "durationMs" is present in every status, as null when the length is unknown, whereas "error"
// appears only when there is one.
nlohmann::json status_json(const PlaybackStatus& status) {
  nlohmann::json out{{"playbackId", status.playback_id},
                     {"state", state_name(status.state)},
                     {"positionMs", status.position_ms},
                     {"durationMs", status.duration_ms ? nlohmann::json(*status.duration_ms) : nlohmann::json(nullptr)},
                     {"volume", status.volume},
                     {"loop", status.loop}};
  if (status.error) out["error"] = *status.error;
  return out;
}

}  // namespace plivor::audio
