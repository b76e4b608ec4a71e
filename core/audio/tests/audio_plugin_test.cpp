// A real Python plugin plays a sound: its requests go through the plugin host and the desktop
// request queue to the worker thread, which plays on SDL's disk driver and tells the plugin.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "core/audio/audio_worker.hpp"
#include "core/audio/tests/audio_test_support.hpp"
#include "core/plugins/runtime/tests/run_support.hpp"
#include "core/runtime/runtime.hpp"

namespace plivor::audio {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using nlohmann::json;

// The least of the desktop services: every request goes to the audio worker as it is.
class AudioOnlyDesktop final : public plugins::DesktopServices {
 public:
  AudioOnlyDesktop(AudioWorker worker, asio::any_io_executor executor)
      : worker_(std::move(worker)), executor_(std::move(executor)) {}
  // Accepting a request is separate from answering it: the return value only says it was taken,
  // and a refusal by the worker reaches the plugin through the request's own reply.
  bool offer(plugins::DesktopServiceRequest request) override {
    auto shared = std::make_shared<plugins::DesktopServiceRequest>(std::move(request));
    // The coroutine may run on after this call returns. co_spawn keeps the lambda alive until it
    // ends, and the captures hold a worker handle and the request, so neither depends on this
    // object.
    asio::co_spawn(
        executor_,
        [worker = worker_, shared]() -> asio::awaitable<void> {
          auto reply = co_await worker.request(audio_call_context(*shared), shared->method, shared->params, false);
          shared->reply.send(std::move(reply));
        },
        asio::detached);
    return true;
  }

 private:
  AudioWorker worker_;
  asio::any_io_executor executor_;
};

// Reads one JSON value per line. A file that does not exist yet gives an empty list, so polling
// may start before the plugin has written anything.
std::vector<json> recorded(const fs::path& file) {
  std::vector<json> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
  return out;
}

TEST(AudioPluginTest, APythonPluginHearsItsPlaybackEnd) {
  files::TempDir root("audio-plugin");
  const fs::path dir = root.path() / "plugins" / "chime";
  fs::create_directories(dir);
  fs::copy_file(plugins::testing::source_dir() / "core" / "audio" / "tests" / "fixtures" / "chime.py", dir / "plugin.py");
  ASSERT_TRUE(testing::write_tone(dir / "tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.3));
  const fs::path record = root.path() / "record.jsonl";
  setenv("PLIVOR_TEST_RECORD", record.c_str(), 1);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (root.path() / "capture.raw").c_str(), 1);

  // Declared before the context and so destroyed after it: the desktop held there starts its
  // coroutines on this executor.
  runtime::Runtime services{runtime::RuntimeOptions{2, 1}};
  auto worker = start_audio_worker(AudioWorkerSetup{.executor = services.executor(), .audio_config = [] { return config::AudioConfig{}; }});
  ASSERT_TRUE(worker) << worker.error();

  plugins::RunContext context;
  context.plugin_dir = dir;
  context.manifest.id = "chime";
  context.manifest.runtime = plugins::PluginRuntime::exec;
  context.manifest.command = {"python3", "plugin.py"};
  context.data_root = root.path();
  context.desktop = std::make_shared<AudioOnlyDesktop>(std::move(*worker), services.executor());

  auto ended = [&] {
    for (const auto& m : recorded(record)) {
      // value() falls back to "" when a message has no method, so replies are passed over instead
      // of throwing.
      if (m.value("method", "") == "audio.event" && m["params"]["state"] == "ended") return true;
    }
    return false;
  };
  plugins::testing::run_with_control(context, {}, [&](plugins::ControlSender& control, auto&) {
    // Stop is sent after the wait for the end; sent earlier, it could cut the tone off before its
    // last event.
    EXPECT_TRUE(plugins::testing::wait_until(ended));
    EXPECT_TRUE(control.try_send(plugins::control::Stop{}));
  });
  // Gives up the desktop's worker handle while the runtime still exists.
  context.desktop.reset();

  std::vector<json> replies, events;
  for (const auto& m : recorded(record)) {
    // A reply has an id and no method; a message with both is a request and is not counted.
    if (m.contains("id") && !m.contains("method")) replies.push_back(m);
    if (m.value("method", "") == "audio.event") events.push_back(m["params"]);
  }
  ASSERT_EQ(replies.size(), 2u);
  // Each request runs in its own coroutine, so the replies may come in either order. With 102
  // first, played is replies[1] and escaped is replies[0].
  const auto& played = replies[0]["id"] == 101 ? replies[0] : replies[1];
  const auto& escaped = replies[0]["id"] == 102 ? replies[0] : replies[1];
  EXPECT_EQ(played["result"]["state"], "playing");
  EXPECT_EQ(played["result"]["volume"], 50);
  // 0.3 s at write_tone's default rate of 44100 is 13230 frames, which is 300 ms.
  EXPECT_EQ(played["result"]["durationMs"], 300);
  EXPECT_EQ(escaped["error"], (json{{"code", -32000},
                                    {"message", "audio source must be a relative path inside this plugin's code or data folder"}}));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["state"], "playing");
  EXPECT_EQ(events[1]["state"], "ended");
  EXPECT_GE(events[1]["positionMs"].get<int>(), 290);
}

}  // namespace
}  // namespace plivor::audio
