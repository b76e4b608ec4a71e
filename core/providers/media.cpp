/*
 * Turns raw player readings into uniform media sessions, picks the current one and writes them as
 * JSON. GsmtcSessionValues is the common input: mpris_session_values converts an MPRIS reading
 * into it, and build_media_session makes a MediaSession from it. Times are 100 ns ticks up to that
 * point and milliseconds after it. media_session_ids makes the ids distinct beforehand, and
 * sort_media_sessions gives the order that current_media_session relies on for ties.
 * DisplayNameCache alone keeps state between calls.
 */
#include "core/providers/media.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"

namespace plivor::providers {

using nlohmann::ordered_json;

// These names also start the error text of a failed MPRIS action. A value outside the enum falls
// through to "previous".
std::string_view media_action_name(MediaAction action) {
  switch (action) {
    case MediaAction::play: return "play";
    case MediaAction::pause: return "pause";
    case MediaAction::play_pause: return "playPause";
    case MediaAction::next: return "next";
    case MediaAction::previous: break;
  }
  return "previous";
}

// `detail` changes its role with the kind: the whole text for message, a session id for
// session_gone and an action name for declined. The other kinds ignore it.
std::string MediaProviderError::text() const {
  switch (kind) {
    case Kind::message: return detail;
    case Kind::no_session: return "no media session is currently available";
    case Kind::session_gone: return "media session " + detail + " is no longer running";
    case Kind::declined: return "the media player declined the " + detail + " action";
    case Kind::unavailable: return "the media provider worker is unavailable";
    case Kind::timed_out: break;
  }
  return "the media provider operation timed out";
}

namespace {

ordered_json optional_text(const std::optional<std::string>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}
ordered_json optional_u64(const std::optional<std::uint64_t>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

std::string_view state_name(PlaybackState state) {
  switch (state) {
    case PlaybackState::playing: return "playing";
    case PlaybackState::paused: return "paused";
    case PlaybackState::stopped: break;
  }
  return "stopped";
}

// Saturating 64-bit arithmetic for the timeline.
std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out;
  // Taking away a negative number can only overflow upwards and a positive one only downwards, so
  // the sign of `b` picks the limit: INT64_MAX minus -1 stays INT64_MAX.
  if (__builtin_sub_overflow(a, b, &out)) return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return out;
}
std::int64_t sat_add(std::int64_t a, std::int64_t b) {
  std::int64_t out;
  // Here a positive `b` means overflow upwards, the reverse of sat_sub.
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return out;
}

// Blank text counts as absent and becomes null in the JSON. Trimming comes first, so leading
// spaces do not use up the character limit.
std::optional<std::string> trimmed_cut(std::string_view text, std::size_t count) {
  auto t = text::trim_white_space(text);
  if (t.empty()) return std::nullopt;
  return truncate_chars(t, count);
}

bool ends_with_exe(std::string_view s) {
  if (s.size() < 4) return false;
  auto tail = s.substr(s.size() - 4);
  // Setting bit 0x20 folds ASCII capitals to lower case, so ".EXE" matches too.
  return tail[0] == '.' && (tail[1] | 0x20) == 'e' && (tail[2] | 0x20) == 'x' && (tail[3] | 0x20) == 'e';
}

// Takes what follows the first '!' and drops a trailing ".exe": "Family!Player.EXE" gives
// "Player". If nothing is left, as with "Family!", the whole id is used, so the name is empty only
// for a blank id.
std::string identity_from_app_id(std::string_view app_id) {
  std::string_view part = app_id;
  if (auto bang = app_id.find('!'); bang != std::string_view::npos) part = app_id.substr(bang + 1);
  if (ends_with_exe(part)) part.remove_suffix(4);
  part = text::trim_white_space(part);
  if (part.empty()) part = text::trim_white_space(app_id);
  return truncate_chars(part, 512);
}

}  // namespace

// Keys appear in the order they are assigned. Absent values are written as null rather than left
// out, so each session has the same keys.
ordered_json to_json(const MediaSession& s) {
  ordered_json artists = ordered_json::array();
  for (const auto& a : s.artists) artists.push_back(a);
  ordered_json out = ordered_json::object();
  out["id"] = s.id;
  out["identity"] = s.identity;
  out["desktopEntry"] = optional_text(s.desktop_entry);
  out["playbackState"] = state_name(s.playback_state);
  out["title"] = optional_text(s.title);
  out["artists"] = std::move(artists);
  out["album"] = optional_text(s.album);
  out["artUrl"] = optional_text(s.art_url);
  out["positionMs"] = optional_u64(s.position_ms);
  out["durationMs"] = optional_u64(s.duration_ms);
  out["canControl"] = s.can_control;
  out["canPlay"] = s.can_play;
  out["canPause"] = s.can_pause;
  out["canGoNext"] = s.can_go_next;
  out["canGoPrevious"] = s.can_go_previous;
  return out;
}

ordered_json to_json(const MediaData& data) {
  ordered_json sessions = ordered_json::array();
  for (const auto& s : data.sessions) sessions.push_back(to_json(s));
  ordered_json out = ordered_json::object();
  out["currentSessionId"] = optional_text(data.current_session_id);
  out["sessions"] = std::move(sessions);
  return out;
}

// Counts UTF-8 sequences, not bytes, so a valid character is not split: "éa" cut to 1 keeps both
// bytes of "é". A byte that starts no valid sequence counts as one character, which also keeps the
// loop moving.
std::string truncate_chars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    const auto seq = text::utf8_sequence_at(text, at);
    at += seq.length ? seq.length : 1;
  }
  return std::string(text.substr(0, at));
}

std::optional<MediaSession> build_media_session(std::string_view id, const GsmtcSessionValues& v, std::int64_t now_ticks) {
  // A status outside 1 to 5 yields no session at all. mpris_session_values uses 0 for a status it
  // does not recognise, and that ends here.
  if (v.playback_status < 1 || v.playback_status > 5) return std::nullopt;
  MediaSession s;
  s.playback_state = v.playback_status == 4 ? PlaybackState::playing
                     : v.playback_status == 5 ? PlaybackState::paused
                                              : PlaybackState::stopped;
  // With neither a length nor a position past the start there is no timeline, and both times stay
  // unset rather than 0.
  if (v.end_time > v.start_time || v.position > v.start_time) {
    // A playing session's position is carried forward by the time since it was updated. With start
    // 0, position 600,000,000 and an update 50,000,000 ticks ago, the result is 650,000,000 ticks,
    // or 65,000 ms. Paused and stopped sessions keep the reported position.
    std::int64_t p = sat_sub(v.position, v.start_time);
    if (s.playback_state == PlaybackState::playing && v.last_updated_time > 0 && now_ticks > v.last_updated_time)
      p = sat_add(p, sat_sub(now_ticks, v.last_updated_time));
    if (v.end_time > v.start_time) {
      const std::int64_t length = sat_sub(v.end_time, v.start_time);
      // Stops the carried-forward position at the end of the track when the player has not
      // reported for a while.
      p = std::min(p, length);
      s.duration_ms = static_cast<std::uint64_t>(length / 10'000);
    }
    // A position before the start would turn into a huge number in the unsigned cast below.
    p = std::max<std::int64_t>(p, 0);
    s.position_ms = static_cast<std::uint64_t>(p / 10'000);
  }
  s.id = truncate_chars(id, 512);
  if (v.display_name && !text::trim_white_space(*v.display_name).empty())
    s.identity = truncate_chars(text::trim_white_space(*v.display_name), 512);
  else
    s.identity = identity_from_app_id(v.app_id);
  s.title = trimmed_cut(v.title, 512);
  // The list gets at most one entry, the artist or else the album artist; several MPRIS artists
  // arrive already joined into one string.
  if (auto artist = trimmed_cut(v.artist, 256)) s.artists.push_back(std::move(*artist));
  else if (auto album_artist = trimmed_cut(v.album_artist, 256)) s.artists.push_back(std::move(*album_artist));
  s.album = trimmed_cut(v.album_title, 512);
  // A player offering just the play/pause toggle can do both, so the toggle counts for each.
  s.can_play = v.is_play_enabled || v.is_play_pause_toggle_enabled;
  s.can_pause = v.is_pause_enabled || v.is_play_pause_toggle_enabled;
  s.can_go_next = v.is_next_enabled;
  s.can_go_previous = v.is_previous_enabled;
  s.can_control = v.is_play_enabled || v.is_pause_enabled || v.is_play_pause_toggle_enabled || v.is_next_enabled ||
                  v.is_previous_enabled;
  return s;
}

// Repeated ids get a number from the second on: "a", "b", "a" becomes "a", "b", "a#2". The result
// matches the input position by position, and the numbers depend on its order.
std::vector<std::string> media_session_ids(const std::vector<std::string>& app_ids) {
  std::unordered_map<std::string, std::size_t> seen;
  std::vector<std::string> out;
  out.reserve(app_ids.size());
  for (const auto& app : app_ids) {
    const std::size_t n = ++seen[app];
    out.push_back(n == 1 ? app : app + "#" + std::to_string(n));
  }
  return out;
}

// The stable sort keeps sessions with equal ids in their incoming order.
void sort_media_sessions(std::vector<MediaSession>& sessions) {
  std::stable_sort(sessions.begin(), sessions.end(), [](const MediaSession& a, const MediaSession& b) {
    return std::string_view(a.id) < std::string_view(b.id);  // bytewise, a prefix first
  });
}

// The system's choice wins if it is in the list. Otherwise the first playing session is taken,
// then the first paused, then the first stopped, so ties go to the lowest id. Only an empty list
// gives nullopt when the states are the three known ones.
std::optional<std::string> current_media_session(const std::vector<MediaSession>& sorted,
                                                 const std::optional<std::string>& system_current) {
  if (system_current)
    for (const auto& s : sorted)
      if (s.id == *system_current) return s.id;
  for (auto state : {PlaybackState::playing, PlaybackState::paused, PlaybackState::stopped})
    for (const auto& s : sorted)
      if (s.playback_state == state) return s.id;
  return std::nullopt;
}

std::int64_t windows_ticks(std::chrono::system_clock::time_point now) {
  constexpr std::int64_t epoch_offset = 116'444'736'000'000'000;  // 1601 to 1970 in 100 ns
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  // A clock set before 1970 gives 0. build_media_session then sees no time passed since an update
  // and does not move the position.
  if (since < 0) return 0;
  // One second after the 1970 epoch is 1,000,000,000 ns, or 10,000,000 ticks, on top of the
  // offset.
  return sat_add(since / 100, epoch_offset);
}

// A lookup without a result is remembered as well, so a nameless app is not looked up again until
// the cache is emptied.
std::optional<std::string> DisplayNameCache::get(const std::string& app_id,
                                                 const std::function<std::optional<std::string>()>& look_up) {
  if (auto it = entries_.find(app_id); it != entries_.end()) return it->second;
  // A full cache is emptied as a whole instead of evicting single entries; names still in use are
  // looked up once more.
  if (entries_.size() >= capacity) entries_.clear();
  auto name = look_up();
  if (name && text::trim_white_space(*name).empty()) name.reset();
  entries_.emplace(app_id, name);
  return name;
}

// Sorting before the cut to 32 makes the choice independent of the order in which the bus lists
// its names.
std::vector<std::string> mpris_player_names(std::vector<std::string> names) {
  std::erase_if(names, [](const std::string& n) { return !n.starts_with(mpris_prefix); });
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return std::string_view(a) < std::string_view(b); });
  if (names.size() > 32) names.resize(32);
  return names;
}

// Drops the bus prefix and an instance suffix made of digits: "player.instance42" becomes
// "player", while "player.instance4x" stays whole. Instances of one player thus share an app id,
// and media_session_ids can tell them apart by number.
std::string mpris_app_id(std::string_view bus_name) {
  if (bus_name.starts_with(mpris_prefix)) bus_name.remove_prefix(mpris_prefix.size());
  constexpr std::string_view instance = ".instance";
  if (auto at = bus_name.rfind(instance); at != std::string_view::npos) {
    auto digits = bus_name.substr(at + instance.size());
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      bus_name = bus_name.substr(0, at);
  }
  return std::string(bus_name);
}

namespace {
std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}
}  // namespace

// Each capability also needs can_control, so a player that refuses control offers no action. The
// toggle is claimed only if both play and pause are possible. display_name is not filled in here.
GsmtcSessionValues mpris_session_values(const MprisPlayerProperties& p, std::string app_id, std::int64_t read_ticks) {
  GsmtcSessionValues v;
  v.app_id = std::move(app_id);
  v.playback_status = p.playback_status == "Playing" ? 4 : p.playback_status == "Paused" ? 5 : p.playback_status == "Stopped" ? 3 : 0;
  v.is_play_enabled = p.can_control && p.can_play;
  v.is_pause_enabled = p.can_control && p.can_pause;
  v.is_play_pause_toggle_enabled = p.can_control && p.can_play && p.can_pause;
  v.is_next_enabled = p.can_control && p.can_go_next;
  v.is_previous_enabled = p.can_control && p.can_go_previous;
  v.start_time = 0;
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max(), least = std::numeric_limits<std::int64_t>::min();
  // A microsecond is ten ticks: 1,500,000 us becomes 15,000,000. Values too large to multiply stop
  // at the limits instead of overflowing.
  auto ticks = [&](std::int64_t us) { return us > most / 10 ? most : us < least / 10 ? least : us * 10; };
  // An unknown or negative length leaves the end equal to the start, which build_media_session
  // takes as no duration; a positive position is still reported.
  v.end_time = p.length_us > 0 ? ticks(p.length_us) : 0;
  v.position = ticks(p.position_us);
  // The position was current when it was read, so the time that has passed since then is counted
  // from the read.
  v.last_updated_time = read_ticks;
  v.title = p.title;
  v.artist = join(p.artist);
  v.album_artist = join(p.album_artist);
  v.album_title = p.album;
  return v;
}

}  // namespace plivor::providers
