/*
 * Plays sounds for plugin sessions: it checks requests, keeps the running playbacks in a table and
 * reports their changes as "audio.event" notifications. handle_request sends a request to play or
 * control, while pass ends playbacks that ran out, lost their session or lost the device. A
 * playback that stops, ends or fails goes through finish_playback, which moves its last status
 * into a short history that a status request can still read. The output is opened when a play
 * needs it and closed by pass once the table is empty.
 */
#include "core/audio/audio_engine.hpp"

#include <functional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>

#include "core/audio/sound_file.hpp"
#include "core/logging/log.hpp"

namespace plivor::audio {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr std::string_view audio_target = "plivor::platform::audio";

bool expired(const AudioRequest& request) {
  return request.context.stopped.is_cancelled() || !request.reply.receiver_alive();
}

}  // namespace

// Playback ids are unique only within a session, so both fields enter the hash. The multiplier is
// odd, so different session hashes stay different after the multiplication wraps, and small
// neighbouring ids are spread over the high bits.
std::size_t PlaybackKeyHash::operator()(const PlaybackKey& key) const {
  return std::hash<std::string>{}(key.playback_id) ^ (std::hash<std::uint64_t>{}(key.session_id) * 0x9e3779b97f4a7c15ULL);
}

AudioEngine::AudioEngine(AudioWorkerSetup setup)
    : setup_(std::move(setup)),
      device_(setup_.device ? setup_.device : sdl_audio_device()),
      failed_(std::make_shared<std::atomic<bool>>(false)) {}

AudioEngine::~AudioEngine() { release(); }

void AudioEngine::release() {
  // Players come from the output's mixer, so they go before it. No events are sent on this path.
  table_.clear();
  output_.reset();
}

config::AudioConfig AudioEngine::audio_config() const {
  return setup_.audio_config ? setup_.audio_config() : config::AudioConfig{};
}

float AudioEngine::gain_of(const Playback& playback, const config::AudioConfig& audio) const {
  return config::effective_plugin_volume(audio, playback.context.plugin_id, playback.volume, playback.notification_sound);
}

std::expected<nlohmann::json, AudioError> AudioEngine::handle_request(const AudioRequest& request) {
  if (expired(request)) return std::unexpected(AudioError(refusal::expired));
  const auto method = audio_method(request.method);
  if (!method) return std::unexpected(AudioError(refusal::unknown_method));
  if (*method == AudioMethod::play) return play(request);
  return control(request, *method);
}

// A failure leaves output_ empty, so the next play tries again. on_output_open runs for each new
// output, including one opened after pass has closed the last.
std::expected<void, AudioError> AudioEngine::ensure_output() {
  if (output_) return {};
  auto opened = device_->open_default(failed_);
  if (!opened) {
    const auto& e = opened.error();
    return std::unexpected(
        AudioError(e.kind == OutputOpenError::Kind::no_device ? refusal::no_output : refusal::output_open, e.cause));
  }
  output_ = std::move(*opened);
  if (setup_.on_output_open) setup_.on_output_open(output_->mixer().rate(), output_->mixer().channels());
  return {};
}

// Everything that can refuse the request comes before the old playback with the same key is ended,
// so a failed replacement leaves the old sound playing.
std::expected<nlohmann::json, AudioError> AudioEngine::play(const AudioRequest& request) {
  auto params = read_audio_play(request.params);
  if (!params) return std::unexpected(AudioError(params.error()));
  if (!valid_playback_id(params->playback_id) || params->volume > 100) {
    return std::unexpected(AudioError(refusal::play_id_or_volume));
  }
  const PlaybackKey key{request.context.session_id, params->playback_id};
  // Replacing a playback adds none, so a plugin at its limit may restart a sound under an id in
  // use but not start one under a new id. The plugin's count spans all its sessions.
  if (!table_.contains(key)) {
    std::size_t of_plugin = 0;
    for (const auto& [k, p] : table_) of_plugin += p.context.plugin_id == request.context.plugin_id ? 1 : 0;
    if (table_.size() >= max_playbacks_total || of_plugin >= max_playbacks_per_plugin) {
      return std::unexpected(AudioError(refusal::limit));
    }
  }
  auto file = resolve_source(request.context.plugin_dir, request.context.data_dir, params->source);
  if (!file) return std::unexpected(std::move(file.error()));

  auto sound = open_sound(*file, params->loop);
  if (!sound) return std::unexpected(std::move(sound.error()));
  if (auto out = ensure_output(); !out) return std::unexpected(std::move(out.error()));

  Playback playback{request.context, params->playback_id, output_->mixer().add_player(), sound->duration_ms,
                    params->volume,  params->loop,        request.notification_sound};
  playback.player->set_gain(gain_of(playback, audio_config()));
  playback.player->queue(std::move(sound->source));
  // Opening the file and the device takes time, in which the session can end. On this return the
  // new player is destroyed with the local playback; an output opened just for it stays until pass
  // finds the table empty.
  if (expired(request)) return std::unexpected(AudioError(refusal::call_expired));

  finish_playback(key, PlaybackState::stopped);
  // Has to follow finish_playback, which may just have stored a stopped status for this key; a key
  // is then either playing or in the history, not both.
  std::erase_if(finished_, [&](const auto& entry) { return entry.first == key; });
  playback.player->set_paused(false);
  // Built and sent before the emplace, which moves the player out of playback. finish_playback has
  // freed the key, so the emplace cannot run into an existing entry.
  const PlaybackStatus status = build_playback_status(playback, PlaybackState::playing);
  spawn_audio_event(playback.context, status);
  table_.emplace(key, std::move(playback));
  return status_json(status);
}

std::expected<nlohmann::json, AudioError> AudioEngine::control(const AudioRequest& request, AudioMethod method) {
  std::string id;
  std::uint8_t volume = 0;
  std::uint64_t position_ms = 0;
  if (method == AudioMethod::set_volume) {
    auto params = read_volume(request.params);
    if (!params) return std::unexpected(AudioError(params.error()));
    if (params->volume > 100) return std::unexpected(AudioError(refusal::volume_range));
    id = std::move(params->playback_id);
    volume = params->volume;
  } else if (method == AudioMethod::seek) {
    auto params = read_seek(request.params);
    if (!params) return std::unexpected(AudioError(params.error()));
    id = std::move(params->playback_id);
    position_ms = params->position_ms;
  } else {
    auto params = read_control(request.params);
    if (!params) return std::unexpected(AudioError(params.error()));
    id = std::move(params->playback_id);
  }
  if (!valid_playback_id(id)) return std::unexpected(AudioError(refusal::invalid_id));
  const PlaybackKey key{request.context.session_id, id};

  // Answered before the lookup, so stopping an unknown or already finished id succeeds as well.
  if (method == AudioMethod::stop) {
    finish_playback(key, PlaybackState::stopped);
    return nlohmann::json{{"playbackId", id}, {"state", "stopped"}};
  }
  const auto found = table_.find(key);
  if (found == table_.end()) {
    if (method == AudioMethod::status) {
      for (const auto& [k, status] : finished_) {
        if (k == key) return status_json(status);
      }
    }
    return std::unexpected(AudioError(refusal::unknown_id));
  }
  Playback& playback = found->second;
  switch (method) {
    case AudioMethod::pause:
      playback.player->set_paused(true);
      break;
    case AudioMethod::resume:
      playback.player->set_paused(false);
      break;
    case AudioMethod::set_volume:
      // Kept in the playback as well, because pass recomputes the gain from it and would otherwise
      // undo the change.
      playback.volume = volume;
      playback.player->set_gain(gain_of(playback, audio_config()));
      break;
    case AudioMethod::seek: {
      auto outcome = playback.player->seek(position_ms, seek_wait_bound, failed_);
      if (outcome.result == Player::SeekResult::failed) {
        return std::unexpected(AudioError(refusal::cannot_seek, outcome.error));
      }
      break;
    }
    default:
      break;
  }
  const PlaybackStatus status =
      build_playback_status(playback, playback.player->paused() ? PlaybackState::paused : PlaybackState::playing);
  if (method != AudioMethod::status) spawn_audio_event(playback.context, status);
  return status_json(status);
}

void AudioEngine::finish_playback(const PlaybackKey& key, PlaybackState state, std::optional<std::string> error) {
  // extract takes the entry out of the table but keeps it alive in node for the rest of the
  // function. The status is built before stop() so that it holds the position reached.
  auto node = table_.extract(key);
  if (node.empty()) return;
  Playback& playback = node.mapped();
  PlaybackStatus status = build_playback_status(playback, state);
  status.error = std::move(error);
  playback.player->stop();
  spawn_audio_event(playback.context, status);
  std::erase_if(finished_, [&](const auto& entry) { return entry.first == key; });
  finished_.emplace_back(key, std::move(status));
  while (finished_.size() > finished_kept) finished_.pop_front();
}

PlaybackStatus AudioEngine::build_playback_status(const Playback& playback, PlaybackState state) const {
  // A loop of 4000 ms at player position 9500 reports 1500. The test for a length above zero also
  // keeps the remainder from dividing by zero.
  std::uint64_t position = playback.player->position_ms();
  // A looping source starts over at its end; its position does too.
  if (playback.loop && playback.duration_ms && *playback.duration_ms > 0) position %= *playback.duration_ms;
  return PlaybackStatus{playback.playback_id, state, position, playback.duration_ms, playback.volume, playback.loop,
                        std::nullopt};
}

void AudioEngine::spawn_audio_event(const AudioCallContext& context, const PlaybackStatus& status) {
  if (!setup_.executor) return;
  // On a strand of its own: the race inside cancels its losing branch from the winning one, and
  // cancellation slots are not safe across scheduler threads.
  asio::co_spawn(asio::make_strand(setup_.executor), send_audio_event(context, status_json(status)), asio::detached);
}

void AudioEngine::pass() {
  if (output_) output_->check_device();
  // Reads and clears in one step, so a failure raised meanwhile is not lost but left for the next
  // pass.
  const bool failed = failed_->exchange(false);
  const config::AudioConfig audio = audio_config();
  struct Finish {
    PlaybackKey key;
    PlaybackState state;
    std::optional<std::string> error;
  };
  // Collected first, since finish_playback removes entries from the table this loop walks. A
  // device failure wins over a stopped session, and that over an empty queue, so each playback
  // ends with one state.
  std::vector<Finish> finishing;
  for (auto& [key, playback] : table_) {
    if (failed) {
      finishing.push_back({key, PlaybackState::error, std::string(refusal::device_failed)});
    } else if (playback.context.stopped.is_cancelled()) {
      finishing.push_back({key, PlaybackState::stopped, std::nullopt});
    } else if (playback.player->queued() == 0) {
      finishing.push_back({key, PlaybackState::ended, std::nullopt});
    } else {
      playback.player->set_gain(gain_of(playback, audio));
    }
  }
  for (auto& f : finishing) finish_playback(f.key, f.state, std::move(f.error));
  // Comes after the finishing, which still reads and stops players of this output. After a failure
  // the next play opens a new one.
  if (output_ && (failed || table_.empty())) output_.reset();
}

asio::awaitable<void> send_audio_event(AudioCallContext context, nlohmann::json status) {
  const std::string& plugin = context.plugin_id;
  if (context.stopped.is_cancelled()) {
    logging::debug(audio_target, "plugin stopped before service event delivery", {{"plugin", plugin}});
    co_return;
  }
  try {
    // The operator waits for whichever side ends first and cancels the other: index 0 is the
    // notification, where false means it was not delivered, index 1 the end of the session.
    auto outcome = co_await (context.client.notify("audio.event", std::move(status)) || context.stopped.wait());
    if (outcome.index() == 0 && !std::get<0>(outcome)) {
      logging::debug(audio_target, "notification dropped; plugin connection closed", {{"plugin", plugin}});
    } else if (outcome.index() == 1) {
      logging::debug(audio_target, "plugin stopped before service event delivery", {{"plugin", plugin}});
    }
  } catch (const std::exception& e) {
    logging::debug(audio_target, "notification dropped; plugin connection closed", {{"plugin", plugin}, {"error", e}});
  }
}

}  // namespace plivor::audio
