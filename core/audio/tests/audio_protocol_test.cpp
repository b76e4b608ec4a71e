// Parameter decoding, playback ids, source paths and their resolution on disk.
#include <gtest/gtest.h>

#include <fstream>

#include "core/audio/audio_protocol.hpp"
#include "core/files/temp_dir.hpp"

namespace plivor::audio {
namespace {

namespace fs = std::filesystem;

TEST(AudioProtocolTest, DecodesByNameOrPositionAndRefusesStrictly) {
  const auto play = read_audio_play(nlohmann::json::parse(
      R"({"playbackId":"a","source":{"root":"data","path":"s/x.wav"},"volume":40,"loop":true})"));
  ASSERT_TRUE(play) << play.error();
  EXPECT_EQ(play->playback_id, "a");
  EXPECT_EQ(play->source.root, SourceRoot::data);
  EXPECT_EQ(play->source.path, "s/x.wav");
  EXPECT_EQ(play->volume, 40);
  EXPECT_TRUE(play->loop);

  // By position the order is playbackId, source, volume, loop, and the source is itself an array
  // of root and path. Optional elements at the end may be left out: volume is then 100 and loop
  // false.
  const auto positional = read_audio_play(nlohmann::json::parse(R"(["b",["plugin","x.wav"]])"));
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_EQ(positional->playback_id, "b");
  EXPECT_EQ(positional->volume, 100);
  EXPECT_FALSE(positional->loop);

  // The largest 64-bit value, 2^64 - 1, must come through exactly; a detour through double would
  // round it up to 2^64.
  const auto seek = read_seek(nlohmann::json::parse(R"(["a",18446744073709551615])"));
  ASSERT_TRUE(seek) << seek.error();
  EXPECT_EQ(seek->position_ms, 18446744073709551615ull);

  struct Case {
    const char* params;
    const char* error;
  };
  // 256 is one past the largest u8. A null volume is refused, although an absent one gives 100. An
  // array needs at least the id and the source, so one element is too short, and a fifth is too
  // many.
  const Case plays[] = {
      {R"({"playbackId":"a","source":{"root":"plugin","path":"x"},"volume":256})",
       "invalid value: integer `256`, expected u8"},
      {R"({"playbackId":"a","source":{"root":"plugin","path":"x"},"volume":1.5})",
       "invalid type: floating point `1.5`, expected u8"},
      {R"({"playbackId":"a","source":{"root":"plugin","path":"x"},"volume":null})", "invalid type: null, expected u8"},
      {R"({"playbackId":"a","source":{"root":"plugin","path":"x"},"gain":1})",
       "unknown field `gain`, expected one of `playbackId`, `source`, `volume`, `loop`"},
      {R"({"playbackId":"a","source":{"root":"home","path":"x"}})", "unknown variant `home`, expected `plugin` or `data`"},
      {R"({"playbackId":"a","source":{"root":"plugin","path":"x","x":1}})", "unknown field `x`, expected `root` or `path`"},
      {R"({"source":{"root":"plugin","path":"x"}})", "missing field `playbackId`"},
      {R"(["a"])", "invalid length 1, expected struct AudioPlay with 4 elements"},
      {R"(["a",["plugin","x"],1,false,5])", "invalid length 5, expected fewer elements in array"},
      {R"("a")", "invalid type: string \"a\", expected struct AudioPlay"},
  };
  for (const auto& c : plays) {
    const auto got = read_audio_play(nlohmann::json::parse(c.params));
    ASSERT_FALSE(got) << c.params;
    EXPECT_EQ(got.error(), c.error) << c.params;
  }
  // Every method's type refuses members it does not list.
  EXPECT_EQ(read_control(nlohmann::json::parse(R"({"playbackId":"a","x":1})")).error(),
            "unknown field `x`, expected `playbackId`");
  EXPECT_EQ(read_volume(nlohmann::json::parse(R"({"playbackId":"a","volume":3,"x":1})")).error(),
            "unknown field `x`, expected `playbackId` or `volume`");
  EXPECT_EQ(read_seek(nlohmann::json::parse(R"({"playbackId":"a","positionMs":-1})")).error(),
            "invalid value: integer `-1`, expected u64");
}

TEST(AudioProtocolTest, PlaybackIdsAndPlainPaths) {
  EXPECT_TRUE(valid_playback_id("a"));
  EXPECT_TRUE(valid_playback_id(std::string(128, 'z')));
  EXPECT_TRUE(valid_playback_id("A-z_0.9"));
  // Lengths 0 and 129 lie just outside the accepted 1 to 128. The other ids each contain a
  // character that is not allowed, and "é" shows that not every letter counts.
  for (const std::string& id : {std::string(), std::string(129, 'z'), std::string("a/b"), std::string("é"),
                               std::string("a b")}) {
    EXPECT_FALSE(valid_playback_id(id)) << id;
  }
  // Two dots matter only as a whole component, so "..x" and "x..wav" pass. Doubled and trailing
  // slashes pass too.
  for (const char* ok : {"x.wav", "a/b.wav", "a//b.wav", "a/b/", "..x/y", "x..wav"}) EXPECT_TRUE(plain_relative_path(ok)) << ok;
  // "a/../b" would end up inside the folder and is still refused: ".." is not cancelled against
  // the component before it. The NUL case passes its length, 3, because std::string would
  // otherwise stop after "a".
  for (const std::string& bad : {std::string(), std::string("/x.wav"), std::string("."), std::string("./x.wav"),
                                std::string("a/../b"), std::string("../x.wav"), std::string("a/.."),
                                std::string("a\\b"), std::string("C:x.wav"), std::string("a\0b", 3),
                                std::string("//")}) {
    EXPECT_FALSE(plain_relative_path(bad)) << bad;
  }
}

TEST(AudioProtocolTest, ResolvesSourcesInsideTheirFolder) {
  files::TempDir dir("audio-resolve");
  const fs::path plugin = dir.path() / "plugins" / "clock";
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(plugin / "sounds");
  fs::create_directories(elsewhere);
  std::ofstream(plugin / "sounds" / "a.wav") << "x";
  std::ofstream(elsewhere / "b.wav") << "x";
  // This link leads out of the plugin folder and the next one stays inside, so links must be
  // judged by their target, not refused as such.
  fs::create_symlink(elsewhere / "b.wav", plugin / "out.wav");
  fs::create_symlink(plugin / "sounds" / "a.wav", plugin / "in.wav");
  // "clock2" begins with "clock": comparing the two folder paths as plain text would take this
  // sibling for a part of the plugin's own folder.
  fs::create_directories(dir.path() / "plugins" / "clock2");
  std::ofstream(dir.path() / "plugins" / "clock2" / "c.wav") << "x";
  fs::create_symlink(dir.path() / "plugins" / "clock2" / "c.wav", plugin / "sibling.wav");
  const fs::path data = dir.path() / "data" / "clock";  // never created

  struct Case {
    SourceRoot root;
    const char* path;
    std::string_view error;  // empty: accepted
  };
  // "sounds" lies inside the folder but is a directory, and it gets the same text as a link that
  // leads outside. In the last row the folder itself is missing, and that is reported rather than
  // the missing file.
  const Case cases[] = {
      {SourceRoot::plugin, "sounds/a.wav", {}},
      {SourceRoot::plugin, "sounds//a.wav", {}},
      {SourceRoot::plugin, "in.wav", {}},
      {SourceRoot::plugin, "../x.wav", refusal::relative_path},
      {SourceRoot::plugin, "sounds", refusal::outside_or_not_file},
      {SourceRoot::plugin, "out.wav", refusal::outside_or_not_file},
      {SourceRoot::plugin, "sibling.wav", refusal::outside_or_not_file},
      {SourceRoot::plugin, "none.wav", refusal::file_missing},
      {SourceRoot::data, "a.wav", refusal::folder_unavailable},
  };
  for (const auto& c : cases) {
    const auto got = resolve_source(plugin, data, AudioSource{c.root, c.path});
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.path << ": " << got.error().text();
      // The three accepted spellings name one file and must give the same path. The expected side
      // is made canonical too, since the temporary folder may itself be reached through a link.
      EXPECT_EQ(*got, fs::canonical(plugin / "sounds" / "a.wav"));
    } else {
      ASSERT_FALSE(got) << c.path;
      EXPECT_EQ(got.error().text(), c.error) << c.path;
    }
  }
}

TEST(AudioProtocolTest, RefusalTextsAndStatusJson) {
  // The literal is split before 128 because a hex escape takes every hex digit that follows:
  // "\x93128" would be a single escape too large for a char.
  EXPECT_EQ(refusal::play_id_or_volume,
            "playbackId must use 1\xE2\x80\x93" "128 letters, digits, '.', '_' or '-'; volume must be 0\xE2\x80\x93" "100");
  EXPECT_EQ(refusal::invalid_id, "invalid playbackId; use 1\xE2\x80\x93" "128 letters, digits, '.', '_' or '-'");
  // The second argument comes out ahead of a cause added later, and the parts are joined with ":
  // ".
  AudioError chained(refusal::cannot_open, "No such file or directory");
  chained.causes.push_back("deeper");
  EXPECT_EQ(chained.text(), "audio file could not be opened: No such file or directory: deeper");

  PlaybackStatus status{"a", PlaybackState::error, 1500, std::nullopt, 40, true, std::string(refusal::device_failed)};
  // nlohmann::json keeps object keys sorted, so the dump can be compared as one string. An unknown
  // duration is written as null, while an absent error leaves its key out.
  EXPECT_EQ(status_json(status).dump(),
            R"({"durationMs":null,"error":"output device failed; start playback again after reconnecting","loop":true,"playbackId":"a","positionMs":1500,"state":"error","volume":40})");
  status.error.reset();
  status.duration_ms = 2000;
  status.state = PlaybackState::paused;
  EXPECT_EQ(status_json(status).dump(),
            R"({"durationMs":2000,"loop":true,"playbackId":"a","positionMs":1500,"state":"paused","volume":40})");
}

}  // namespace
}  // namespace plivor::audio
