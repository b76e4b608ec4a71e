// The worker thread against a real output: SDL's disk driver writes the mix to a file, which
// the test reads back.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "core/audio/audio_worker.hpp"
#include "core/audio/tests/audio_test_support.hpp"
#include "core/files/temp_dir.hpp"
#include "core/logging/capture.hpp"
#include "core/runtime/runtime.hpp"

namespace plivor::audio {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using nlohmann::json;

// The captured samples between the first and the last audible one.
std::vector<float> audible(const fs::path& capture) {
  std::ifstream in(capture, std::ios::binary);
  std::vector<float> samples;
  float s;
  while (in.read(reinterpret_cast<char*>(&s), sizeof s)) samples.push_back(s);
  auto loud = [](float v) { return std::abs(v) > 1e-3f; };
  auto first = std::find_if(samples.begin(), samples.end(), loud);
  auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
  return first < last ? std::vector<float>(first, last) : std::vector<float>{};
}

// Waits up to 2 s for a thread of this process named `name` to be there (or gone).
bool thread_named(std::string_view name, bool present = true) {
  for (int i = 0; i < 200; ++i) {
    bool found = false;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string line;
      std::getline(comm, line);
      found = found || line == name;
    }
    if (found == present) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class AudioPlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    capture = dir.path() / "capture.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    fs::create_directories(plugin_dir());
    ASSERT_TRUE(testing::write_tone(plugin_dir() / "tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.4));
    ASSERT_TRUE(testing::write_tone(plugin_dir() / "long.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3.0));
    session = std::make_unique<testing::Session>(io, "clock", 1, plugin_dir(), dir.path() / "data" / "clock");
    auto started = start_audio_worker(AudioWorkerSetup{
        runtime.executor(),
        [this] {
          ++config_reads;
          return config::AudioConfig{};
        },
        nullptr, nullptr,
        [this](int rate, int channels) { opened.push_back({rate, channels}); }, ended});
    ASSERT_TRUE(started) << started.error();
    worker.emplace(std::move(*started));
  }
  void TearDown() override {
    // The last handle closes the queue: the thread releases the output and ends.
    worker.reset();
    EXPECT_TRUE(ended->wait_for(std::chrono::seconds(2)));
    EXPECT_TRUE(thread_named("plivor-audio", false));
    session.reset();
  }
  fs::path plugin_dir() const { return dir.path() / "plugins" / "clock"; }

  AudioReply call(std::string method, json params) {
    return asio::co_spawn(runtime.executor(), worker->request(session->context, std::move(method), std::move(params), false),
                          asio::use_future)
        .get();
  }

  // The next "audio.event" with `state`, waiting up to 10 s.
  std::optional<json> event_with(std::string_view state) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      for (auto& e : session->events()) {
        if (e["state"] == state) return e;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

  std::vector<float> play_and_capture(int volume) {
    auto played = call("audio.play", {{"playbackId", "tone"}, {"source", {{"root", "plugin"}, {"path", "tone.wav"}}}, {"volume", volume}});
    EXPECT_TRUE(played) << played.error();
    auto finished = event_with("ended");
    EXPECT_TRUE(finished);
    // The pass after the end closes the output, which closes the capture file.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return audible(capture);
  }

  files::TempDir dir{"audio-playback"};
  fs::path capture;
  boost::asio::io_context io;  // only the session's queue lives here
  runtime::Runtime runtime{runtime::RuntimeOptions{2, 1}};
  std::unique_ptr<testing::Session> session;
  std::optional<AudioWorker> worker;
  std::vector<std::pair<int, int>> opened;
  std::atomic<int> config_reads{0};  // one per pass, and per playback start
  std::shared_ptr<providers::ThreadEnd> ended = std::make_shared<providers::ThreadEnd>();
};

TEST_F(AudioPlaybackTest, VolumeScalesTheCapturedSoundAndTheEndIsReported) {
  EXPECT_TRUE(thread_named("plivor-audio"));
  const auto full = play_and_capture(100);
  ASSERT_GT(full.size(), 30000u);
  const auto half = play_and_capture(50);
  ASSERT_GT(half.size(), 30000u);
  EXPECT_NEAR(testing::rms(half) / testing::rms(full), 0.5, 0.02);
  EXPECT_NEAR(testing::rms(full), 0.5 / std::sqrt(2.0), 0.02);
  EXPECT_EQ(opened, (std::vector<std::pair<int, int>>{{48000, 2}, {48000, 2}}));
}

// With nothing playing and the output closed a pass has nothing to notice: the thread sleeps
// until the next request instead of passing every 100 ms.
TEST_F(AudioPlaybackTest, AnIdleWorkerSleepsUntilTheNextRequest) {
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  EXPECT_EQ(config_reads.load(), 0);
  ASSERT_GT(play_and_capture(100).size(), 30000u);  // passes run while it plays, then close the output
  const int played = config_reads.load();
  EXPECT_GT(played, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  EXPECT_EQ(config_reads.load(), played);
}

TEST_F(AudioPlaybackTest, FifthPlaybackAndEscapingSourceAreRefused) {
  logging::ScopedCapture log;
  for (int i = 0; i < 4; ++i) {
    auto played = call("audio.play", json::array({"p" + std::to_string(i), json::array({"plugin", "long.wav"})}));
    ASSERT_TRUE(played) << played.error();
  }
  EXPECT_EQ(call("audio.play", json::array({"p4", json::array({"plugin", "long.wav"})})).error(),
            "audio limit reached (4 per plugin, 32 total); stop another playback first");
  EXPECT_EQ(call("audio.play", json::array({"p0", json::array({"plugin", "../x.wav"})})).error(),
            "audio source must be a relative path inside this plugin's code or data folder");
  EXPECT_EQ((*call("audio.status", {{"playbackId", "p0"}}))["state"], "playing");
  const auto refused = log.find("plivor::platform::audio", "audio request failed; check source and output device");
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[1].fields.dump(),
            R"({"plugin":"clock","method":"audio.play","error":"audio source must be a relative path inside this plugin's code or data folder"})");
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(call("audio.stop", {{"playbackId", "p" + std::to_string(i)}}));
}

}  // namespace
}  // namespace plivor::audio

namespace plivor::audio {
namespace {

TEST_F(AudioPlaybackTest, NoUsableDriverIsNoDefaultOutput) {
  setenv("SDL_AUDIODRIVER", "none-such", 1);
  auto played = call("audio.play", json::array({"p", json::array({"plugin", "tone.wav"})}));
  ASSERT_FALSE(played);
  EXPECT_TRUE(played.error().starts_with("no default audio output is available; connect an output device and retry: "))
      << played.error();
  setenv("SDL_AUDIODRIVER", "disk", 1);
  EXPECT_TRUE(call("audio.play", json::array({"p", json::array({"plugin", "tone.wav"})})));
}

}  // namespace
}  // namespace plivor::audio
