#include "core/audio/audio_worker.hpp"

#include "core/providers/worker_thread.hpp"

namespace plivor::audio {

// The thread's first form: it takes requests and drops them, so callers hear "audio worker
// stopped" until playback is built.
std::expected<AudioWorker, std::string> start_audio_worker(AudioWorkerSetup setup) {
  auto [worker, requests] = make_audio_queue(setup.clock ? *setup.clock : runtime::system_clock());
  auto receiver = std::make_shared<AudioQueue::Receiver>(std::move(requests));
  auto started = providers::start_detached_thread("plivor-audio", [receiver] {
    while (receiver->recv()) {
    }
  });
  if (!started) return std::unexpected("failed to start native audio worker: " + started.error());
  return std::move(worker);
}

}  // namespace plivor::audio
