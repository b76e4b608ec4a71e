/*
 * Checks how raw player values become the media sessions a plugin receives. MPRIS properties are
 * first converted into the same GsmtcSessionValues that build_media_session takes, so one set of
 * timeline, flag and text rules serves both. The finished sessions are then sorted, one is chosen
 * as current, and the result is written as JSON. The current time is passed in as an argument, so
 * the tests need no clock and share no state.
 */
#include "core/providers/media.hpp"

#include <gtest/gtest.h>

#include "core/json/writer.hpp"

namespace plivor::providers {
namespace {

constexpr std::int64_t second = 10'000'000;  // 100 ns ticks

// A session with only an app id and a status; the cases rely on the untouched times being 0, the
// flags false and the texts absent.
GsmtcSessionValues values(std::int32_t status) {
  GsmtcSessionValues v;
  v.app_id = "app";
  v.playback_status = status;
  return v;
}

TEST(BuildMediaSession, Timeline) {
  struct Case {
    const char* name;
    std::int32_t status;
    // These times are in ticks and the expected results in milliseconds, so 10,000 ticks make one:
    // 30 * second gives 30000.
    std::int64_t start, end, position, updated, now;
    std::optional<std::uint64_t> position_ms, duration_ms;
  };
  // Position is measured from the start, held between start and end, and grows with age only while
  // playing: 10 s reported at 100 s and read at 102 s gives 12 s, or 11 s if the end is there.
  // Equal start and end mean no duration, and then a position of zero is absent too. With 9,999
  // ticks of length, position 19,999 is capped to the end before dividing, giving 0 ms rather than
  // 1. The last case needs saturating arithmetic, as INT64_MAX - INT64_MIN does not fit in 64
  // bits.
  const Case cases[] = {
      {"paused ignores the age", 5, 0, 0, 30 * second, 1, 100 * second, 30000, std::nullopt},
      {"playing goes on from its report", 4, 0, 0, 10 * second, 100 * second, 102 * second, 12000, std::nullopt},
      {"playing is capped at the end", 4, 0, 11 * second, 10 * second, 100 * second, 102 * second, 11000, 11000},
      {"a stream has no duration", 4, 5 * second, 5 * second, 7 * second, 0, 0, 2000, std::nullopt},
      {"nothing past the start", 4, 5 * second, 5 * second, 5 * second, 0, 0, std::nullopt, std::nullopt},
      {"before the start is 0", 5, 5 * second, 9 * second, 1 * second, 0, 0, 0, 4000},
      {"remainders are dropped", 3, 0, 9'999, 19'999, 0, 0, 0, 0},
      {"no report time, no growth", 4, 0, 0, 10 * second, 0, 50 * second, 10000, std::nullopt},
      {"saturates", 4, INT64_MIN, INT64_MAX, INT64_MAX, 1, INT64_MAX, INT64_MAX / 10'000, INT64_MAX / 10'000},
  };
  for (const auto& c : cases) {
    auto v = values(c.status);
    v.start_time = c.start;
    v.end_time = c.end;
    v.position = c.position;
    v.last_updated_time = c.updated;
    auto s = build_media_session("app", v, c.now);
    ASSERT_TRUE(s) << c.name;
    EXPECT_EQ(s->position_ms, c.position_ms) << c.name;
    EXPECT_EQ(s->duration_ms, c.duration_ms) << c.name;
  }
}

TEST(BuildMediaSession, StatesAndFlags) {
  // A closed or unknown status yields no session at all, rather than a stopped one.
  EXPECT_FALSE(build_media_session("a", values(0), 0));  // closed
  EXPECT_FALSE(build_media_session("a", values(6), 0));
  const std::pair<std::int32_t, PlaybackState> states[] = {{1, PlaybackState::stopped}, {2, PlaybackState::stopped},
                                                           {3, PlaybackState::stopped}, {4, PlaybackState::playing},
                                                           {5, PlaybackState::paused}};
  for (auto [status, state] : states) EXPECT_EQ(build_media_session("a", values(status), 0)->playback_state, state);

  // The toggle alone grants both play and pause, and can_control follows from having some usable
  // action.
  auto v = values(4);
  v.is_play_pause_toggle_enabled = true;
  auto s = *build_media_session("a", v, 0);
  EXPECT_TRUE(s.can_play && s.can_pause && s.can_control);
  EXPECT_FALSE(s.can_go_next || s.can_go_previous);
  EXPECT_FALSE(build_media_session("a", values(4), 0)->can_control);
}

TEST(BuildMediaSession, Identity) {
  struct Case {
    std::string app_id;
    std::optional<std::string> display;
    std::string identity;
  };
  // Without a usable display name, the identity is the part after '!' or the id without its .exe
  // suffix in either case. An id that would be cut down to nothing stays whole, as "!" and
  // "x!.exe" do. A display name of only whitespace, Unicode spaces included, counts as missing.
  const Case cases[] = {
      {"Family.Name_abc!App", std::nullopt, "App"},
      {"Spotify.EXE", std::nullopt, "Spotify"},
      {"C:\\Tools\\player.exe", std::nullopt, "C:\\Tools\\player"},
      {"!", std::nullopt, "!"},
      {"x!.exe", std::nullopt, "x!.exe"},
      {"", std::nullopt, ""},
      {"app", std::string("  Shown Name \t"), "Shown Name"},
      {"app.exe", std::string(" \u2003 "), "app"},
  };
  for (const auto& c : cases) {
    auto v = values(4);
    v.app_id = c.app_id;
    v.display_name = c.display;
    EXPECT_EQ(build_media_session("id", v, 0)->identity, c.identity) << c.app_id;
  }
}

TEST(BuildMediaSession, TextsAreTrimmedAndCut) {
  auto v = values(4);
  std::string long_title;
  for (int i = 0; i < 600; ++i) long_title += "\u00e9";  // two bytes each
  v.title = long_title;
  // A blank artist falls back to the album artist, and a text that trims to nothing becomes absent
  // instead of empty.
  v.artist = "  ";
  v.album_artist = " X ";
  v.album_title = "\u3000";
  auto s = *build_media_session(std::string(600, 'i'), v, 0);
  // The limit is 512 characters, not bytes: 600 two-byte letters are cut to 1024 bytes, while the
  // 600 ASCII letters of the id are cut to 512.
  EXPECT_EQ(s.title->size(), 1024u);
  EXPECT_EQ(*s.title, long_title.substr(0, 1024));
  EXPECT_EQ(s.id.size(), 512u);
  EXPECT_EQ(s.artists, std::vector<std::string>{"X"});
  EXPECT_FALSE(s.album);
  v.title = "  ";
  v.album_artist = "";
  s = *build_media_session("a", v, 0);
  EXPECT_FALSE(s.title);
  EXPECT_TRUE(s.artists.empty());
  // A four-byte character counts as one and is never split.
  EXPECT_EQ(truncate_chars("a\xF0\x9F\x8E\xB5z", 2), "a\xF0\x9F\x8E\xB5");
  EXPECT_EQ(truncate_chars("ab", 5), "ab");
}

TEST(MediaSessions, IdsAndCurrentChoice) {
  EXPECT_EQ(media_session_ids({"app", "other", "app", "app", "", ""}),
            (std::vector<std::string>{"app", "other", "app#2", "app#3", "", "#2"}));

  auto session = [](std::string id, PlaybackState state) {
    MediaSession s;
    s.id = std::move(id);
    s.playback_state = state;
    return s;
  };
  struct Case {
    std::vector<MediaSession> sessions;
    std::optional<std::string> system, current;
  };
  // The system's choice wins even when paused, but only if it is in the list. Otherwise a playing
  // session comes before a paused one, and a paused one before a stopped one; ties go to the first
  // in sorted order, hence the sort before each choice.
  const Case cases[] = {
      {{session("b", PlaybackState::playing), session("a", PlaybackState::paused)}, std::nullopt, "b"},
      {{session("b", PlaybackState::paused), session("a", PlaybackState::stopped)}, std::nullopt, "b"},
      {{session("c", PlaybackState::stopped), session("a", PlaybackState::stopped)}, std::nullopt, "a"},
      {{session("app#2", PlaybackState::playing), session("app", PlaybackState::paused)}, "app", "app"},
      {{session("a", PlaybackState::paused)}, "gone", "a"},
      {{}, std::nullopt, std::nullopt},
  };
  for (auto c : cases) {
    sort_media_sessions(c.sessions);
    EXPECT_EQ(current_media_session(c.sessions, c.system), c.current);
  }
  std::vector<MediaSession> sorted{session("ab", PlaybackState::paused), session("a", PlaybackState::paused),
                                   session("\xC3\xA9", PlaybackState::paused), session("B", PlaybackState::paused)};
  sort_media_sessions(sorted);
  // Order is by unsigned byte: 'B' is 0x42, 'a' is 0x61 and the accented letter starts with 0xC3,
  // which would come first if compared as a signed char.
  EXPECT_EQ(sorted[0].id, "B");
  EXPECT_EQ(sorted[1].id, "a");
  EXPECT_EQ(sorted[2].id, "ab");
  EXPECT_EQ(sorted[3].id, "\xC3\xA9");
}

TEST(MediaSessions, DisplayNameCache) {
  DisplayNameCache cache;
  int calls = 0;
  auto look_up = [&](std::optional<std::string> answer) {
    return [&calls, answer] {
      ++calls;
      return answer;
    };
  };
  EXPECT_EQ(cache.get("app", look_up("Player")), "Player");
  EXPECT_EQ(cache.get("app", look_up("Other")), "Player");
  EXPECT_EQ(cache.get("blank", look_up(std::string("  "))), std::nullopt);
  EXPECT_EQ(cache.get("blank", look_up("late")), std::nullopt);  // failures are cached too
  EXPECT_EQ(cache.get("", look_up(std::nullopt)), std::nullopt);
  EXPECT_EQ(calls, 3);
  for (int i = 0; cache.size() < DisplayNameCache::capacity; ++i) cache.get("fill" + std::to_string(i), look_up("x"));
  calls = 0;
  cache.get("app", look_up("Player"));
  EXPECT_EQ(calls, 0);
  // A new key at full capacity empties the whole cache before it is stored, so "app" must be
  // looked up again: two calls.
  cache.get("the 65th", look_up("y"));
  EXPECT_EQ(cache.size(), 1u);
  cache.get("app", look_up("Player"));
  EXPECT_EQ(calls, 2);
}

TEST(MediaSessions, MprisNamesAndValues) {
  std::vector<std::string> names{"org.freedesktop.DBus", ":1.4", "org.mpris.MediaPlayer2"};
  // The suffixes run down from 'a' (97) to 'A' (65), 33 in all, so the list must be sorted before
  // it is cut to 32.
  for (int i = 32; i >= 0; --i) names.push_back("org.mpris.MediaPlayer2.p" + std::string(1, static_cast<char>('A' + i)));
  auto players = mpris_player_names(names);
  ASSERT_EQ(players.size(), 32u);
  EXPECT_EQ(players.front(), "org.mpris.MediaPlayer2.pA");
  EXPECT_EQ(players.back(), "org.mpris.MediaPlayer2.p`");  // "pa", the 33rd in byte order, is left out

  EXPECT_EQ(mpris_app_id("org.mpris.MediaPlayer2.vlc.instance4242"), "vlc");
  EXPECT_EQ(mpris_app_id("org.mpris.MediaPlayer2.vlc"), "vlc");
  // Only ".instance" followed by digits is removed; otherwise it belongs to the name.
  EXPECT_EQ(mpris_app_id("org.mpris.MediaPlayer2.a.instancex"), "a.instancex");
  EXPECT_EQ(mpris_app_id("org.mpris.MediaPlayer2.a.instance"), "a.instance");

  MprisPlayerProperties p;
  p.playback_status = "Paused";
  p.can_control = true;
  p.can_play = true;
  p.can_go_next = true;
  // MPRIS counts microseconds, ten ticks each: 2,000,000 becomes 20,000,000 ticks, or 2 s.
  p.length_us = 2'000'000;
  p.position_us = 500'000;
  p.artist = {"A", "B"};
  auto v = mpris_session_values(p, "app", 77);
  EXPECT_EQ(v.playback_status, 5);
  EXPECT_TRUE(v.is_play_enabled && v.is_next_enabled);
  EXPECT_FALSE(v.is_pause_enabled || v.is_play_pause_toggle_enabled || v.is_previous_enabled);
  EXPECT_EQ(v.end_time, 2 * second);
  EXPECT_EQ(v.position, second / 2);
  EXPECT_EQ(v.last_updated_time, 77);
  EXPECT_EQ(v.artist, "A, B");
  // Without can_control the other permissions count for nothing. An unknown status maps to 0, for
  // which build_media_session returns no session.
  p.can_control = false;
  p.playback_status = "Buffering";
  v = mpris_session_values(p, "app", 0);
  EXPECT_EQ(v.playback_status, 0);
  EXPECT_FALSE(v.is_play_enabled || v.is_next_enabled);
}

TEST(MediaSessions, PayloadForm) {
  EXPECT_EQ(json::to_compact(to_json(MediaData{})), R"({"currentSessionId":null,"sessions":[]})");
  MediaData data;
  data.current_session_id = "app";
  auto v = values(5);
  v.title = "T";
  v.end_time = 3 * second;
  data.sessions.push_back(*build_media_session("app", v, 0));
  // Absent values are written as null, not left out. Position is 0 here rather than null because
  // the session has a duration.
  EXPECT_EQ(json::to_compact(to_json(data)),
            R"({"currentSessionId":"app","sessions":[{"id":"app","identity":"app","desktopEntry":null,)"
            R"("playbackState":"paused","title":"T","artists":[],"album":null,"artUrl":null,"positionMs":0,)"
            R"("durationMs":3000,"canControl":false,"canPlay":false,"canPause":false,"canGoNext":false,)"
            R"("canGoPrevious":false}]})");
  // Times before the Unix epoch give 0, which the timeline takes as no report time.
  EXPECT_EQ(windows_ticks(std::chrono::system_clock::time_point{} - std::chrono::seconds(1)), 0);
  EXPECT_EQ(windows_ticks(std::chrono::system_clock::time_point{}), 116'444'736'000'000'000);
}

TEST(MediaSessions, ErrorTexts) {
  using K = MediaProviderError::Kind;
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ((MediaProviderError{K::no_session, {}}.text()), "no media session is currently available");
  EXPECT_EQ((MediaProviderError{K::session_gone, "a b#2"}.text()), "media session a b#2 is no longer running");
  EXPECT_EQ((MediaProviderError{K::declined, "next"}.text()), "the media player declined the next action");
  EXPECT_EQ(MediaProviderError::unavailable().text(), "the media provider worker is unavailable");
  EXPECT_EQ(MediaProviderError::timed_out().text(), "the media provider operation timed out");
  EXPECT_EQ(media_action_name(MediaAction::play_pause), "playPause");
}

}  // namespace
}  // namespace plivor::providers
