#include <memory>

#include "core/audio/audio_engine.hpp"
#include "core/audio/audio_worker.hpp"
#include "core/logging/log.hpp"
#include "core/providers/worker_thread.hpp"

namespace plivor::audio {

namespace {

constexpr std::chrono::milliseconds pass_interval{100};

std::pair<providers::ChannelWait, std::optional<AudioRequest>> wait_for_request(AudioQueue::Receiver& requests) {
  auto request = requests.recv();
  return {request ? providers::ChannelWait::item : providers::ChannelWait::disconnected, std::move(request)};
}

// The thread body: one request at a time, a pass after each and at least every 100 ms while a
// sound plays or the output is open, until every AudioWorker is gone. With nothing playing a pass
// has nothing to notice, so the thread sleeps until the next request.
void run_audio_worker(AudioQueue::Receiver& requests, AudioEngine& engine) {
  for (;;) {
    auto [wait, request] = engine.active() > 0 || engine.output_open()
                               ? requests.recv_until(std::chrono::steady_clock::now() + pass_interval)
                               : wait_for_request(requests);
    if (request) {
      auto answer = engine.handle_request(*request);
      if (answer) {
        request->reply.send(std::move(*answer));
      } else {
        const std::string text = answer.error().text();
        logging::warn("plivor::platform::audio", "audio request failed; check source and output device",
                      {{"plugin", request->context.plugin_id}, {"method", request->method}, {"error", text}});
        request->reply.send(std::unexpected(text));
      }
    }
    if (wait == providers::ChannelWait::disconnected) {
      engine.release();
      return;
    }
    engine.pass();
  }
}

}  // namespace

std::expected<AudioWorker, std::string> start_audio_worker(AudioWorkerSetup setup) {
  auto [worker, requests] = make_audio_queue(setup.clock ? *setup.clock : runtime::system_clock());
  struct Thread {
    Thread(AudioQueue::Receiver r, AudioWorkerSetup s) : requests(std::move(r)), engine(std::move(s)) {}
    AudioQueue::Receiver requests;
    AudioEngine engine;
  };
  auto ended = setup.ended;
  auto state = std::make_shared<Thread>(std::move(requests), std::move(setup));
  auto started = providers::start_detached_thread("plivor-audio", [state, ended]() mutable {
    run_audio_worker(state->requests, state->engine);
    state.reset();
    if (ended) ended->mark();
  });
  if (!started) return std::unexpected("failed to start native audio worker: " + started.error());
  return std::move(worker);
}

}  // namespace plivor::audio
