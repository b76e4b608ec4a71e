// The worker's state driven one request and one pass at a time against the fake output.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "core/audio/audio_engine.hpp"
#include "core/audio/fake_output.hpp"
#include "core/audio/sound_file.hpp"
#include "core/audio/tests/audio_test_support.hpp"
#include "core/files/temp_dir.hpp"
#include "core/runtime/tests/test_support.hpp"

namespace plivor::audio {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::rms;
using testing::Session;

constexpr int wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// The path is relative to the plugin's folder and the volume is in percent. The values go out
// unchecked, so the refusal tests can pass bad ones through here too.
json play_params(std::string id, std::string path, int volume = 100, bool loop = false) {
  return json{{"playbackId", id}, {"source", {{"root", "plugin"}, {"path", path}}}, {"volume", volume}, {"loop", loop}};
}

// Runs the engine without its worker thread: requests and passes happen on the test's own thread,
// and playback advances only when the test has the fake device render. Positions and events
// therefore depend on rendered frames, not on elapsed time.
struct Harness {
  Harness() {
    fs::create_directories(plugin_dir());
    // The lengths return in the expectations as durationMs 5000 and 250. The third file exists but
    // holds plain text, so a play of it fails in the decoder and not at the lookup.
    testing::write_tone(plugin_dir() / "long.wav", wav16, 5.0);
    testing::write_tone(plugin_dir() / "short.wav", wav16, 0.25);
    std::ofstream(plugin_dir() / "bad.wav") << "this is no sound";
  }
  fs::path plugin_dir() const { return dir.path() / "plugins" / "clock"; }

  // Each session gets the same plugin folder whatever its plugin id, so sessions named "weather"
  // or "other3" can play long.wav as well.
  std::unique_ptr<Session> session(std::string plugin_id = "clock", std::uint64_t session_id = 1) {
    return std::make_unique<Session>(io, std::move(plugin_id), session_id, plugin_dir(),
                                     dir.path() / "data" / "clock");
  }

  // The outcome is taken from handle_request's return value, not from the reply channel. The
  // receiving end, answer, still has to live until the call is over, because the engine refuses a
  // request whose caller has stopped waiting. Settling io afterwards lets the events the request
  // posted reach the session before the test looks at them.
  std::expected<json, std::string> call(Session& s, std::string method, json params, bool notification = false) {
    auto [reply, answer] = runtime::OneShot<AudioReply>::create();
    AudioRequest request{s.context, std::move(method), std::move(params), notification, std::move(reply)};
    auto out = engine.handle_request(request);
    runtime::testing::settle(io);
    if (!out) return std::unexpected(out.error().text());
    return *out;
  }

  void pass() {
    engine.pass();
    runtime::testing::settle(io);
  }

  // Measuring moves playback on: the default 4800 frames are 100 ms of output at 48000 Hz. Two
  // measurements in a row therefore hear different stretches of the sound.
  double level(std::size_t frames = 4800) { return rms(device->render(frames)); }

  files::TempDir dir{"audio-engine"};
  boost::asio::io_context io;
  std::shared_ptr<FakeAudioDevice> device = std::make_shared<FakeAudioDevice>();
  config::AudioConfig audio;
  // The engine is declared last because it is built from io, device and the lambda over audio, and
  // is destroyed before them. The lambda hands out the current configuration on each call, so a
  // test can change audio while sounds play.
  AudioEngine engine{AudioWorkerSetup{io.get_executor(), [this] { return audio; }, device, nullptr, {}}};
};

// Follows one playback through its whole life, checking the reply, the event and the sound of each
// step against one another.
TEST(AudioEngineTest, PlaysPausesSetsVolumeSeeksAndStops) {
  Harness h;
  auto s = h.session();
  auto played = h.call(*s, "audio.play", play_params("a", "long.wav", 50));
  ASSERT_TRUE(played) << played.error();
  EXPECT_EQ(*played, (json{{"playbackId", "a"}, {"state", "playing"}, {"positionMs", 0}, {"durationMs", 5000},
                           {"volume", 50}, {"loop", false}}));
  // A play answers and announces the same status. Reading the events also empties the list, so
  // later counts start from here.
  EXPECT_EQ(s->events(), std::vector<json>{*played});
  EXPECT_TRUE(h.device->is_open());

  const double half = h.level();
  // The tone is a sine with a peak of 0.5, whose RMS is 0.5 / sqrt(2), or about 0.354. At volume
  // 50 half of that remains, about 0.177.
  EXPECT_NEAR(half, 0.5 * 0.5 / std::sqrt(2.0), 0.01);
  auto louder = h.call(*s, "audio.setVolume", json::array({"a", 100}));
  ASSERT_TRUE(louder) << louder.error();
  EXPECT_EQ((*louder)["volume"], 100);
  EXPECT_NEAR(h.level() / half, 2.0, 0.02);

  auto paused = h.call(*s, "audio.pause", {{"playbackId", "a"}});
  ASSERT_TRUE(paused);
  EXPECT_EQ((*paused)["state"], "paused");
  EXPECT_EQ(h.level(), 0.0);
  const auto held = (*paused)["positionMs"].get<std::uint64_t>();
  // The two level measurements before the pause rendered 2 * 4800 frames, which is 200 ms at 48000
  // Hz. The position may be slightly higher, as the mixer counts frames it has read ahead.
  EXPECT_GE(held, 200u);
  // Output was rendered during the pause, so an equal position shows that a paused voice takes
  // nothing from its source.
  EXPECT_EQ((*h.call(*s, "audio.status", {{"playbackId", "a"}}))["positionMs"], held);
  EXPECT_EQ((*h.call(*s, "audio.resume", {{"playbackId", "a"}}))["state"], "playing");

  // A seek waits for the output to apply it, so the output runs on a thread of its own here.
  std::atomic<bool> rendering = true;
  std::thread output([&] {
    while (rendering) {
      h.device->render(48);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  auto seeked = h.call(*s, "audio.seek", {{"playbackId", "a"}, {"positionMs", 2500}});
  auto beyond = h.call(*s, "audio.seek", {{"playbackId", "a"}, {"positionMs", 60000}});
  // The thread is joined before the first ASSERT. A failing ASSERT returns from the test, and
  // destroying a thread that is still joinable would end the whole program.
  rendering = false;
  output.join();
  ASSERT_TRUE(seeked) << seeked.error();
  EXPECT_GE((*seeked)["positionMs"].get<std::uint64_t>(), 2500u);
  // The output keeps running between the moment the seek is applied and the moment the status is
  // read, so the position may lie somewhat past 2500.
  EXPECT_LT((*seeked)["positionMs"].get<std::uint64_t>(), 2700u);
  ASSERT_FALSE(beyond);
  // 60 seconds lies beyond the five-second file. Only the start of the text is fixed; the cause
  // after the colon comes from the decoder.
  EXPECT_TRUE(beyond.error().starts_with("this source could not seek to the requested position: ")) << beyond.error();
  EXPECT_EQ(s->events().size(), 4u);  // setVolume, pause, resume, seek; status and a refusal send none

  auto stopped = h.call(*s, "audio.stop", {{"playbackId", "a"}});
  EXPECT_EQ(*stopped, (json{{"playbackId", "a"}, {"state", "stopped"}}));
  auto events = s->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["state"], "stopped");
  EXPECT_EQ(events[0]["volume"], 100);
  EXPECT_EQ((*h.call(*s, "audio.status", {{"playbackId", "a"}}))["state"], "stopped");
  // The output is checked only after a pass, which is where the engine gives up a device that
  // nothing uses any more.
  h.pass();
  EXPECT_FALSE(h.device->is_open());
}

// Checks both the wording of each refusal and which one wins when a request is wrong in several
// ways.
TEST(AudioEngineTest, RefusesInOrderWithTheExactTexts) {
  Harness h;
  auto s = h.session();
  const std::string limits = "playbackId must use 1\u2013128 letters, digits, '.', '_' or '-'; volume must be 0\u2013100";
  struct Case {
    const char* method;
    json params;
    std::string error;
  };
  // Some rows pin an order. Volume 101 parses and then breaks the range, while 256 already fails
  // as a u8. The setVolume row with both a bad id and volume 101 must name the volume; with volume
  // 100 the same id is what gets refused. The id of 129 letters is one over the limit.
  const Case cases[] = {
      {"audio.rewind", {{"playbackId", "a"}}, std::string(refusal::unknown_method)},
      {"audio.Play", play_params("a", "long.wav"), std::string(refusal::unknown_method)},
      {"audio.play", json{{"playbackId", "a"}}, "missing field `source`"},
      {"audio.play", play_params("a/b", "long.wav"), limits},
      {"audio.play", play_params(std::string(129, 'a'), "long.wav"), limits},
      {"audio.play", play_params("a", "long.wav", 101), limits},
      {"audio.play", play_params("a", "long.wav", 256), "invalid value: integer `256`, expected u8"},
      {"audio.play", play_params("a", "../x.wav"), std::string(refusal::relative_path)},
      {"audio.play", play_params("a", "none.wav"), std::string(refusal::file_missing)},
      {"audio.play", json{{"playbackId", "a"}, {"source", {{"root", "data"}, {"path", "x.wav"}}}},
       std::string(refusal::folder_unavailable)},
      {"audio.play", play_params("a", "bad.wav"), std::string(refusal::unsupported) + ": "},
      {"audio.setVolume", json{{"playbackId", "a/b"}, {"volume", 101}}, std::string(refusal::volume_range)},
      {"audio.setVolume", json{{"playbackId", "a/b"}, {"volume", 100}}, std::string(refusal::invalid_id)},
      {"audio.pause", json{{"playbackId", "never"}}, std::string(refusal::unknown_id)},
      {"audio.status", json{{"playbackId", "never"}}, std::string(refusal::unknown_id)},
      {"audio.seek", json{{"playbackId", "never"}, {"positionMs", 1}}, std::string(refusal::unknown_id)},
      {"audio.resume", json{{"playbackId", ""}}, std::string(refusal::invalid_id)},
      {"audio.stop", json{{"playbackId", "a"}, {"x", 1}}, "unknown field `x`, expected `playbackId`"},
  };
  for (const auto& c : cases) {
    auto got = h.call(*s, c.method, c.params);
    ASSERT_FALSE(got) << c.method << " " << c.params;
    // An expected text ending in a colon and a space is a prefix: a cause must follow, but its
    // wording is the decoder's.
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(got.error().starts_with(c.error) && got.error().size() > c.error.size()) << got.error();
    } else {
      EXPECT_EQ(got.error(), c.error) << c.method << " " << c.params;
    }
  }
  // Stopping an id that never played succeeds and tells nobody.
  EXPECT_EQ(*h.call(*s, "audio.stop", {{"playbackId", "never"}}), (json{{"playbackId", "never"}, {"state", "stopped"}}));
  EXPECT_TRUE(s->events().empty());
  // None of the refused requests, the undecodable file included, got as far as opening the output.
  EXPECT_EQ(h.device->opens(), 0);

  h.device->refuse_opens(OutputOpenError{OutputOpenError::Kind::no_device, "no sink"});
  // The two kinds of open failure lead to different advice, each followed by the device's own
  // text.
  EXPECT_EQ(h.call(*s, "audio.play", play_params("a", "long.wav")).error(),
            "no default audio output is available; connect an output device and retry: no sink");
  h.device->refuse_opens(OutputOpenError{OutputOpenError::Kind::open_failed, "busy"});
  EXPECT_EQ(h.call(*s, "audio.play", play_params("a", "long.wav")).error(),
            "could not open default audio output; check system audio settings: busy");
  h.device->refuse_opens(std::nullopt);

  // An ended session, and a caller that stopped waiting, are refused before anything else.
  auto [reply, answer] = runtime::OneShot<AudioReply>::create();
  // The method is unknown and the parameters are null, so the expired answer proves that the
  // missing caller is noticed before either of them.
  AudioRequest gone{s->context, "audio.nothing", json(), false, std::move(reply)};
  { auto dropped = std::move(answer); }
  EXPECT_EQ(h.engine.handle_request(gone).error().text(), refusal::expired);
  s->context.stopped.cancel();
  EXPECT_EQ(h.call(*s, "audio.rewind", json()).error(), refusal::expired);
  EXPECT_EQ(h.engine.active(), 0u);
}

// The limits are 4 playbacks per plugin and 32 in total. All of these use sounds that cannot run
// out, since nothing is rendered here.
TEST(AudioEngineTest, LimitsCountActivePlaybacksAndReplacementIsFree) {
  Harness h;
  auto s = h.session();
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(h.call(*s, "audio.play", play_params("p" + std::to_string(i), "long.wav")));
  s->events();
  EXPECT_EQ(h.call(*s, "audio.play", play_params("p4", "long.wav")).error(), refusal::limit);
  // A refused replacement leaves the playing one alone; an accepted one stops it first.
  EXPECT_FALSE(h.call(*s, "audio.play", play_params("p0", "none.wav")));
  EXPECT_TRUE(s->events().empty());
  auto replaced = h.call(*s, "audio.play", play_params("p0", "short.wav"));
  ASSERT_TRUE(replaced);
  auto events = s->events();
  // A replacement sends two events in order: the old playback's stop, still with its 5000 ms, then
  // the new one's start with 250 ms.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["state"], "stopped");
  EXPECT_EQ(events[0]["durationMs"], 5000);
  EXPECT_EQ(events[1]["state"], "playing");
  EXPECT_EQ(events[1]["durationMs"], 250);

  // The same plugin in a later session shares the per-plugin count but not the keys.
  auto later = h.session("clock", 2);
  // In the second session p0 is a new key and so a fifth playback for the plugin, not a
  // replacement. The pause after it fails for the same reason: that session has no p0.
  EXPECT_EQ(h.call(*later, "audio.play", play_params("p0", "long.wav")).error(), refusal::limit);
  EXPECT_EQ(h.call(*later, "audio.pause", {{"playbackId", "p0"}}).error(), refusal::unknown_id);

  std::vector<std::unique_ptr<Session>> others;
  // Seven more plugins with four sounds each bring the total to 4 + 7 * 4 = 32. The plugin tried
  // next has none of its own, so only the total can refuse it.
  for (int p = 0; p < 7; ++p) {
    others.push_back(h.session("other" + std::to_string(p), 10 + p));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(h.call(*others.back(), "audio.play", play_params("x" + std::to_string(i), "long.wav")));
  }
  EXPECT_EQ(h.engine.active(), 32u);
  auto fresh = h.session("fresh", 99);
  EXPECT_EQ(h.call(*fresh, "audio.play", play_params("x", "long.wav")).error(),
            "audio limit reached (4 per plugin, 32 total); stop another playback first");
}

TEST(AudioEngineTest, PassEndsRanOutStopsEndedSessionsAndFailsOnDeviceLoss) {
  Harness h;
  auto s = h.session();
  ASSERT_TRUE(h.call(*s, "audio.play", play_params("short", "short.wav")));
  ASSERT_TRUE(h.call(*s, "audio.play", play_params("loop", "short.wav", 100, true)));
  s->events();
  h.device->render(48000);  // four times the short sound
  // A seek after the source ran out succeeds at once and changes nothing.
  auto late_seek = h.call(*s, "audio.seek", {{"playbackId", "short"}, {"positionMs", 10}});
  ASSERT_TRUE(late_seek) << late_seek.error();
  // The voice has no source left, so the mixer's seek returns applied without waiting. The status
  // still says playing because no pass has yet noticed the end.
  EXPECT_EQ((*late_seek)["state"], "playing");
  s->events();
  h.pass();
  auto events = s->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["playbackId"], "short");
  EXPECT_EQ(events[0]["state"], "ended");
  EXPECT_GE(events[0]["positionMs"].get<std::uint64_t>(), 249u);
  EXPECT_EQ((*h.call(*s, "audio.status", {{"playbackId", "short"}}))["state"], "ended");
  auto looping = h.call(*s, "audio.status", {{"playbackId", "loop"}});
  EXPECT_EQ((*looping)["state"], "playing");
  // The mixer's count of consumed frames keeps growing over the wraps, to about 1000 ms by now.
  // Staying below 250 shows that a loop's position is reported within the sound.
  EXPECT_LT((*looping)["positionMs"].get<std::uint64_t>(), 250u);
  EXPECT_GT(h.level(), 0.3);

  auto other = h.session("weather", 7);
  ASSERT_TRUE(h.call(*other, "audio.play", play_params("w", "long.wav")));
  other->events();
  h.device->fail("unplugged");
  h.pass();
  for (auto* session : {s.get(), other.get()}) {
    auto failed = session->events();
    // The first session gets one event and not two: its short sound had already ended, so only the
    // loop was left to fail.
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0]["state"], "error");
    EXPECT_EQ(failed[0]["error"], "output device failed; start playback again after reconnecting");
  }
  EXPECT_EQ((*h.call(*other, "audio.status", {{"playbackId", "w"}}))["state"], "error");
  EXPECT_FALSE(h.device->is_open());
  ASSERT_TRUE(h.call(*other, "audio.play", play_params("w", "long.wav")));
  // Both sessions shared the first opening, and the play after the failure made the second.
  EXPECT_EQ(h.device->opens(), 2);

  // Cancelling the session alone stops nothing at once; the next pass finds it ended, removes its
  // playback and closes the unused output.
  other->context.stopped.cancel();
  h.pass();
  EXPECT_EQ(h.engine.active(), 0u);
  EXPECT_FALSE(h.device->is_open());
}

TEST(AudioEngineTest, SeekOnAStalledOutputAnswersWithinTheBound) {
  Harness h;
  auto s = h.session();
  ASSERT_TRUE(h.call(*s, "audio.play", play_params("a", "long.wav")));
  // Nothing renders: the seek stays requested and the reply carries the status as it stands.
  const auto began = std::chrono::steady_clock::now();
  auto waited = h.call(*s, "audio.seek", {{"playbackId", "a"}, {"positionMs", 3000}});
  EXPECT_GE(std::chrono::steady_clock::now() - began, seek_wait_bound);
  ASSERT_TRUE(waited) << waited.error();
  // The position is still 0 because only render applies a seek, and none has run.
  EXPECT_EQ((*waited)["positionMs"], 0);
  h.device->render(48);
  // The target outlived the wait, so this render applies it. With both sides at 48000 Hz it starts
  // at frame 144000, reads two frames to prime and 47 more for the remaining steps: 144049 frames,
  // or 3001 ms.
  EXPECT_EQ((*h.call(*s, "audio.status", {{"playbackId", "a"}}))["positionMs"], 3001);
  // A failed output ends the wait at once.
  h.device->fail("unplugged");
  auto failed = h.call(*s, "audio.seek", {{"playbackId", "a"}, {"positionMs", 1000}});
  EXPECT_TRUE(failed);
  h.pass();
  EXPECT_EQ(s->events().back()["state"], "error");
}

// Gain changes are checked through the sound itself. Both playbacks start before anything is
// rendered, so they run in step and their samples add: two peaks of 0.5 reach 1.0, just inside the
// mixer's clamp.
TEST(AudioEngineTest, GainFollowsTheConfigurationWithinOnePass) {
  Harness h;
  auto s = h.session();
  ASSERT_TRUE(h.call(*s, "audio.play", play_params("a", "long.wav")));
  ASSERT_TRUE(h.call(*s, "audio.play", play_params("popup-1", "long.wav"), true));
  const double both = h.level();
  // Only the playback started as a notification falls silent, which halves the sum. The plugin's
  // own level of 50 then halves what is left, giving 0.25.
  h.audio.notification_sounds = false;
  h.pass();
  EXPECT_NEAR(h.level() / both, 0.5, 0.02);
  h.audio.plugins["clock"] = config::AudioLevel{50, false};
  h.pass();
  EXPECT_NEAR(h.level() / both, 0.25, 0.02);
  h.audio.muted = true;
  h.pass();
  EXPECT_EQ(h.level(), 0.0);
  // A silent popup sound still holds its slot and ends like any other.
  EXPECT_EQ(h.engine.active(), 2u);
}

// The first playback and 63 others fill the memory of 64 exactly, so the first is still known. One
// more finished playback pushes out the oldest, and its id becomes unknown.
TEST(AudioEngineTest, RemembersTheLast64FinishedStatuses) {
  Harness h;
  auto s = h.session();
  ASSERT_TRUE(h.call(*s, "audio.play", play_params("first", "long.wav")));
  ASSERT_TRUE(h.call(*s, "audio.stop", {{"playbackId", "first"}}));
  for (int i = 0; i < 63; ++i) {
    ASSERT_TRUE(h.call(*s, "audio.play", play_params("n" + std::to_string(i), "short.wav")));
    ASSERT_TRUE(h.call(*s, "audio.stop", {{"playbackId", "n" + std::to_string(i)}}));
  }
  EXPECT_EQ((*h.call(*s, "audio.status", {{"playbackId", "first"}}))["state"], "stopped");
  ASSERT_TRUE(h.call(*s, "audio.play", play_params("last", "short.wav")));
  ASSERT_TRUE(h.call(*s, "audio.stop", {{"playbackId", "last"}}));
  EXPECT_EQ(h.call(*s, "audio.status", {{"playbackId", "first"}}).error(), refusal::unknown_id);
  // Playing a key again forgets its final status.
  ASSERT_TRUE(h.call(*s, "audio.play", play_params("last", "long.wav")));
  EXPECT_EQ((*h.call(*s, "audio.status", {{"playbackId", "last"}}))["state"], "playing");
}

TEST(AudioEngineTest, DecodesEveryFormatLibsndfileWrites) {
  files::TempDir dir("audio-formats");
  struct Format {
    const char* name;
    int format;
  };
  const Format formats[] = {{"a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                            {"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                            {"a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                            {"a.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III}};
  for (const auto& f : formats) {
    const fs::path path = dir.path() / f.name;
    ASSERT_TRUE(testing::write_tone(path, f.format, 1.0, 48000, 2)) << f.name;
    auto sound = open_sound(path, false);
    ASSERT_TRUE(sound) << f.name << ": " << sound.error().text();
    ASSERT_TRUE(sound->duration_ms) << f.name;
    // The tolerance leaves room for lossy formats, which encode in fixed blocks and may report a
    // length slightly off one second.
    EXPECT_NEAR(static_cast<double>(*sound->duration_ms), 1000.0, 60.0) << f.name;
    std::vector<float> block(4800 * 2);
    EXPECT_EQ(sound->source->read(block.data(), 4800), 4800u) << f.name;
  }
  // A folder can be opened for reading like a file, so the refusal has to come from the check for
  // a regular file.
  EXPECT_EQ(open_sound(dir.path(), false).error().text(), "audio file could not be opened: not a regular file (a folder)");
  // The worker opens the path it resolved; a link found there now was swapped in since.
  fs::create_symlink(dir.path() / "a.wav", dir.path() / "swapped.wav");
  // The link leads to a valid WAV, so decoding would succeed. The refusal comes from open_sound's
  // lstat, which looks at the link itself and not at its target.
  EXPECT_EQ(open_sound(dir.path() / "swapped.wav", false).error().text(),
            "audio file could not be opened: the file changed while it was opened");
}

}  // namespace
}  // namespace plivor::audio

namespace plivor::audio {
namespace {

// A 16-bit PCM WAV whose header says what the caller likes, with `data_bytes` of silence.
void write_claiming_wav(const fs::path& path, std::uint32_t rate, std::uint16_t channels, std::uint32_t data_bytes) {
  std::string out;
  // WAV stores numbers with the lowest byte first: 44100 is 0xAC44 and is written as 44 AC.
  auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i))); };
  auto u16 = [&](std::uint16_t v) { for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>(v >> (8 * i))); };
  out += "RIFF";
  // The RIFF size counts everything after its own first 8 bytes: 4 for WAVE, 24 for the format
  // chunk, 8 for the data chunk's header, then the samples.
  u32(36 + data_bytes);
  out += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  // Bytes per second, at two bytes a sample; the next field is the size of one frame. Both follow
  // from the claimed values, so the header agrees with itself even where the claim is absurd.
  u32(rate * channels * 2u);
  u16(static_cast<std::uint16_t>(channels * 2));
  u16(16);
  out += "data";
  u32(data_bytes);
  out.append(data_bytes, '\0');
  std::ofstream(path, std::ios::binary) << out;
}

TEST(AudioEngineTest, HeadersClaimingImplausibleFormatsAreRefusedAsCorrupt) {
  files::TempDir dir{"audio-claims"};
  const std::string corrupt = "unsupported or corrupt audio file; use WAV, MP3, Ogg/Vorbis or FLAC: ";
  struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
    std::string cause;
  };
  // Apart from the first, each row lies one step outside a limit: 768000 Hz, 1000 Hz or 32
  // channels.
  const Case cases[] = {
      {537000000, 1, "the file claims a sample rate of 537000000 Hz; 1000 to 768000 Hz are played"},
      {768001, 1, "the file claims a sample rate of 768001 Hz; 1000 to 768000 Hz are played"},
      {999, 1, "the file claims a sample rate of 999 Hz; 1000 to 768000 Hz are played"},
      {44100, 33, "the file claims 33 channels; at most 32 are played"},
  };
  for (const auto& c : cases) {
    const auto path = dir.path() / "claim.wav";
    write_claiming_wav(path, c.rate, c.channels, 49);
    // Asking for a loop changes nothing in the text, because open_sound first probes the file
    // without looping and refuses it there.
    for (bool loop : {false, true}) {
      auto opened = open_sound(path, loop);
      ASSERT_FALSE(opened) << c.rate << " Hz, " << c.channels << " channels";
      EXPECT_EQ(opened.error().text(), corrupt + c.cause);
    }
  }
  // The limits themselves are allowed. At 32 channels of two bytes, the 128 bytes hold two frames.
  write_claiming_wav(dir.path() / "edge.wav", 768000, 32, 64 * 2);
  EXPECT_TRUE(open_sound(dir.path() / "edge.wav", true));
}

// A loop of one frame at the highest rate beside an ordinary sound: the mixer still renders a
// second of output from a handful of decoder calls, and the ordinary sound ends on time.
TEST(AudioEngineTest, ATinyLoopAtTheHighestRateDoesNotHoldUpTheOtherSounds) {
  Harness h;
  // Two bytes are a single 16-bit mono frame, the shortest loop there is.
  write_claiming_wav(h.plugin_dir() / "tick.wav", 768000, 1, 2);
  auto s = h.session();
  auto other = h.session("weather", 7);
  ASSERT_TRUE(h.call(*s, "audio.play", play_params("tick", "tick.wav", 100, true)));
  ASSERT_TRUE(h.call(*other, "audio.play", play_params("short", "short.wav")));
  other->events();
  const auto started = std::chrono::steady_clock::now();
  // At 768000 Hz the loop uses 16 source frames per output frame, so this second takes 768000 of
  // them. The mixer asks for 1024 at a time, about 750 reads, and the source fills each from its
  // decoded copy without a decoder call.
  h.device->render(48000);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));  // hang guard
  h.pass();
  auto ended = other->events();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0]["state"], "ended");
  EXPECT_EQ((*h.call(*s, "audio.status", {{"playbackId", "tick"}}))["state"], "playing");
}

}  // namespace
}  // namespace plivor::audio
