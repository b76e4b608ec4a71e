/*
 * Runs the worker thread that owns the sound server connection, and the handle other threads use
 * to reach it. A change travels as a request with a promise: set() queues it and blocks on the
 * future, and the worker answers. Readings go the other way through a mutex-guarded state that the
 * worker overwrites and latest() copies. The worker alternates between connecting and serving, and
 * returns when its queue disconnects.
 */
#include "core/providers/audio_endpoint.hpp"

#include <algorithm>
#include <cmath>

#include "core/providers/media.hpp"
#include "core/text/unicode.hpp"

namespace plivor::providers {

namespace {
constexpr std::chrono::milliseconds first_backoff{100}, max_backoff{2000}, read_period{250};
}

std::string AudioProviderError::text() const {
  switch (kind) {
    case Kind::unavailable: return "the audio provider worker is unavailable";
    case Kind::timed_out: return "the audio provider operation timed out";
    case Kind::message: break;
  }
  return detail;
}

// Limits the value to 0 to 100: 150 gives 100 and -3 gives 0.
float clamp_volume_percent(double percent) {
  if (!(percent > 0)) return 0;  // NaN too
  return static_cast<float>(std::min(percent, 100.0));
}

// Trims before cutting, so leading white space does not use up any of the 256 characters.
std::string audio_output_name(std::string_view raw) { return truncate_chars(text::trim_white_space(raw), 256); }

AudioEndpointState AudioEndpointWorker::latest() const {
  std::lock_guard lock(latest_->mutex);
  return latest_->state;
}

AudioSetResult AudioEndpointWorker::set(AudioSetKind kind, std::uint8_t value) const {
  AudioEndpointRequest request;
  // The future has to be taken now, because the request with its promise is moved into the queue
  // below.
  auto answer = request.reply.get_future();
  request.deadline = clock_->now() + audio_request_deadline;
  request.kind = kind;
  request.value = value;
  AudioChannel::Sender sender = sender_;
  if (!sender.send(std::move(request))) return std::unexpected(AudioProviderError{AudioProviderError::Kind::unavailable, {}});
  // The caller waits 3.1 s against the request's deadline of 3 s, which leaves the worker 100 ms
  // to deliver its own timeout answer.
  if (answer.wait_for(audio_caller_wait) != std::future_status::ready)
    return std::unexpected(AudioProviderError{AudioProviderError::Kind::timed_out, {}});
  try {
    return answer.get();
  } catch (const std::future_error&) {  // the worker dropped the request unanswered
    return std::unexpected(AudioProviderError{AudioProviderError::Kind::unavailable, {}});
  }
}

namespace {

void publish(AudioEndpointWorker::Shared& latest, AudioEndpointState state) {
  std::lock_guard lock(latest.mutex);
  latest.state = std::move(state);
}

// A caller that gave up does no harm, as a promise may be set after its future is gone. The catch
// covers a promise that already has its result.
void answer(AudioEndpointRequest& request, AudioSetResult result) {
  try {
    request.reply.set_value(std::move(result));
  } catch (const std::future_error&) {
  }
}

}  // namespace

void run_audio_endpoint_worker(AudioChannel::Receiver& requests, std::shared_ptr<AudioEndpointWorker::Shared> latest,
                               AudioBackend& backend, runtime::Clock& clock) {
  for (;;) {
    // Initialisation: connect, with a backoff of 100 ms doubling to 2 s; a request during the
    // wait is answered with the failure and cuts the wait short.
    auto backoff = first_backoff;
    for (;;) {
      auto connected = backend.connect();
      if (connected) break;
      // Published before the wait, so readers see the reason during the whole backoff.
      publish(*latest, AudioProviderError::message(connected.error()));
      auto waited = backend.wait(requests, clock.now() + backoff);
      if (auto* status = std::get_if<ChannelWait>(&waited); status && *status == ChannelWait::disconnected) return;
      if (auto* request = std::get_if<AudioEndpointRequest>(&waited)) {
        if (clock.now() < request->deadline) answer(*request, std::unexpected(AudioProviderError::message(connected.error())));
        else answer(*request, std::unexpected(AudioProviderError{AudioProviderError::Kind::timed_out, {}}));
      }
      // The waits are 100, 200, 400, 800, 1600 and then 2000 ms. A wait cut short by a request
      // counts as a step too.
      backoff = std::min(backoff * 2, max_backoff);
    }

    // Service: the read copies the backend's mirror of the default output.
    publish(*latest, backend.read());
    for (;;) {
      // When no request comes within 250 ms the wait times out and the state is read again, which
      // keeps the published reading fresh.
      auto waited = backend.wait(requests, clock.now() + read_period);
      if (auto* lost = std::get_if<AudioBackend::Lost>(&waited)) {
        publish(*latest, AudioProviderError::message("failed to read the default audio output: " + lost->error));
        break;  // back to initialisation, backoff 100 ms
      }
      if (auto* status = std::get_if<ChannelWait>(&waited)) {
        if (*status == ChannelWait::disconnected) return;
        publish(*latest, backend.read());
        continue;
      }
      auto& request = std::get<AudioEndpointRequest>(waited);
      // A request that waited past its deadline, or exactly to it, is not carried out: its caller
      // is about to give up, or already has.
      if (!(clock.now() < request.deadline)) answer(request, std::unexpected(AudioProviderError{AudioProviderError::Kind::timed_out, {}}));
      else answer(request, backend.set(request.kind, request.value, request.deadline));
      // Reads again at once, so the change shows without waiting for the next period.
      publish(*latest, backend.read());
    }
  }
}

AudioEndpointWorker start_audio_endpoint_worker(AudioBackendFactory backend, runtime::Clock& clock,
                                                const ThreadStarter& start_thread) {
  auto latest = std::make_shared<AudioEndpointWorker::Shared>();
  auto [tx, rx] = AudioChannel::create();
  auto end = std::make_shared<ThreadEnd>();
  auto receiver = std::make_shared<AudioChannel::Receiver>(std::move(rx));
  auto started = start_thread("plivor-volume", [receiver, latest, backend = std::move(backend), &clock, end]() mutable {
    {
      // Lives in the inner block, so the queue and the backend are both gone before end->mark()
      // reports the thread as finished.
      AudioChannel::Receiver own = std::move(*receiver);
      receiver.reset();
      try {
        auto server = backend();  // destroyed before `own`, whose waker it clears
        run_audio_endpoint_worker(own, latest, *server, clock);
      } catch (const std::exception& e) {
        // Leaves the reason where latest() finds it, since no worker is left to publish anything
        // else.
        publish(*latest, AudioProviderError::message(std::string("the audio worker ended: ") + e.what()));
      }
    }
    end->mark();
  });
  if (!started) {
    publish(*latest, AudioProviderError::message("failed to start the audio worker: " + started.error()));
    // The handle still works for latest(), which returns the start error. It has no ThreadEnd, so
    // the cell's destructor has nothing to wait for.
    return AudioEndpointWorker(AudioChannel::Sender(), latest, clock);
  }
  return AudioEndpointWorker(std::move(tx), latest, clock, std::move(end));
}

AudioEndpointCell::~AudioEndpointCell() {
  if (!worker_) return;
  // Copied first, because the reset destroys the handle that holds it.
  auto end = worker_->thread_end();
  worker_.reset();  // the only sender: the worker sees its queue disconnected
  if (end) end->wait_for(worker_end_bound);
}

const AudioEndpointWorker& AudioEndpointCell::get() {
  // Callers that arrive together wait until the one start is done. If starting throws, the flag
  // stays unset and the next call tries again.
  std::call_once(once_, [&] { worker_.emplace(start_audio_endpoint_worker(backend_, *clock_)); });
  return *worker_;
}

}  // namespace plivor::providers
