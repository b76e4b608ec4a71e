// Media sessions: the records a media sample answers with, the media provider's errors, and the
// pure steps that turn what a player publishes into those records (ids, identity, timeline,
// the current session, the display-name cache). Pure functions; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/plugins/rpc/host_methods.hpp"

namespace plivor::providers {

using plugins::MediaAction;
// "play", "pause", "playPause", "next", "previous".
std::string_view media_action_name(MediaAction action);

struct MediaProviderError {
  enum class Kind { message, no_session, session_gone, declined, unavailable, timed_out };
  Kind kind = Kind::message;
  std::string detail;  // the message, the session id, or the action name

  static MediaProviderError message(std::string text) { return {Kind::message, std::move(text)}; }
  static MediaProviderError unavailable() { return {Kind::unavailable, {}}; }
  static MediaProviderError timed_out() { return {Kind::timed_out, {}}; }
  std::string text() const;
  bool operator==(const MediaProviderError&) const = default;
};

enum class PlaybackState { playing, paused, stopped };

struct MediaSession {
  std::string id;
  std::string identity;
  std::optional<std::string> desktop_entry;
  PlaybackState playback_state = PlaybackState::stopped;
  std::optional<std::string> title;
  std::vector<std::string> artists;
  std::optional<std::string> album;
  std::optional<std::string> art_url;
  std::optional<std::uint64_t> position_ms;
  std::optional<std::uint64_t> duration_ms;
  bool can_control = false;
  bool can_play = false;
  bool can_pause = false;
  bool can_go_next = false;
  bool can_go_previous = false;
};

struct MediaData {
  std::optional<std::string> current_session_id;
  std::vector<MediaSession> sessions;
};

nlohmann::ordered_json to_json(const MediaSession& session);
nlohmann::ordered_json to_json(const MediaData& data);

// What is read from one session before it is mapped. Times in 100 ns ticks; lastUpdatedTime
// counts from 1601-01-01 UTC. playbackStatus: Closed 0, Opened 1, Changing 2, Stopped 3,
// Playing 4, Paused 5.
struct GsmtcSessionValues {
  std::string app_id;
  std::string title, artist, album_artist, album_title;
  std::optional<std::string> display_name;
  std::int64_t start_time = 0, end_time = 0, position = 0;
  std::int64_t last_updated_time = 0;
  std::int32_t playback_status = 0;
  bool is_play_enabled = false, is_pause_enabled = false, is_play_pause_toggle_enabled = false;
  bool is_next_enabled = false, is_previous_enabled = false;
};

// The first `count` Unicode scalar values of `text` (never cuts inside a character).
std::string truncate_chars(std::string_view text, std::size_t count);

// Nothing for a session to be left out (a status outside 1..5).
std::optional<MediaSession> build_media_session(std::string_view id, const GsmtcSessionValues& values,
                                                std::int64_t now_ticks);

// Session ids in listing order: the first session of an appId is the appId, the n-th is
// appId + "#" + n.
std::vector<std::string> media_session_ids(const std::vector<std::string>& app_ids);

// Sorts the records by id (UTF-8 bytes) and picks the current session: the system's current id
// when a record has it, else the first playing, then paused, then stopped record.
void sort_media_sessions(std::vector<MediaSession>& sessions);
std::optional<std::string> current_media_session(const std::vector<MediaSession>& sorted,
                                                 const std::optional<std::string>& system_current);

// Now as 100 ns ticks since 1601-01-01 UTC: 0 before 1970, at most INT64_MAX.
std::int64_t windows_ticks(std::chrono::system_clock::time_point now);

// App display names by appId, failures included, at most 64 entries: a 65th appId empties it.
class DisplayNameCache {
 public:
  static constexpr std::size_t capacity = 64;
  // `look_up` runs only for an appId not in the cache; a blank answer counts as none.
  std::optional<std::string> get(const std::string& app_id, const std::function<std::optional<std::string>()>& look_up);
  std::size_t size() const { return entries_.size(); }

 private:
  std::unordered_map<std::string, std::optional<std::string>> entries_;
};

// What a player publishes on its Player interface, as the bus reader found it.
struct MprisPlayerProperties {
  std::string playback_status;  // "Playing", "Paused", "Stopped", anything else
  bool can_control = false, can_play = false, can_pause = false, can_go_next = false, can_go_previous = false;
  std::int64_t length_us = 0;    // mpris:length, 0 when missing
  std::int64_t position_us = 0;  // Position, 0 when missing
  std::string title;
  std::vector<std::string> artist, album_artist;
  std::string album;
};

inline constexpr std::string_view mpris_prefix = "org.mpris.MediaPlayer2.";
// The player's bus names among `names`: those with the prefix, in byte order, at most 32.
std::vector<std::string> mpris_player_names(std::vector<std::string> names);
// The name without the prefix and without a final ".instance" + digits segment.
std::string mpris_app_id(std::string_view bus_name);
// The values of one read taken at `read_ticks` (1601-based 100 ns ticks).
GsmtcSessionValues mpris_session_values(const MprisPlayerProperties& props, std::string app_id,
                                        std::int64_t read_ticks);

}  // namespace plivor::providers
