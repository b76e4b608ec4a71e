// The media worker: one thread, `plivor-media`, owns the session bus connection and answers
// sample and action requests one at a time, in queue order; a sample asked for ahead waits on
// the worker's queue until its instant, so its tick wakes this thread alone. The rest of the system holds a
// MediaWorker handle; the first request starts the thread, and a request that finds the
// thread ended starts a new one.
//
// Threads: MediaWorker::start from any thread (its mutex serialises starts); the worker's bus
// objects live on the worker thread only. Answers travel back in one-shot reply slots.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/providers/media.hpp"
#include "core/providers/worker_channel.hpp"
#include "core/providers/worker_thread.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/oneshot.hpp"

namespace plivor::providers {

using MediaSampleReply = runtime::OneShot<std::expected<MediaData, MediaProviderError>>;
using MediaActionReply = runtime::OneShot<std::expected<void, MediaProviderError>>;

struct MediaSampleRequest {
  MediaSampleReply::Sender reply;
  // When set (steady clock), the sample is taken no earlier; the worker waits for it on its
  // queue, answering the requests that come meanwhile.
  std::optional<std::chrono::steady_clock::time_point> at = std::nullopt;
};
struct MediaActionRequest {
  std::optional<std::string> session_id;  // none: the current session
  MediaAction action;
  MediaActionReply::Sender reply;
};
using MediaWorkerRequest = std::variant<MediaSampleRequest, MediaActionRequest>;
using MediaChannel = WorkerChannel<MediaWorkerRequest>;

// The worker's "session manager": one connection to the session bus. Every call is bounded by
// 3 s; a failure carries its context text.
class MediaBus {
 public:
  virtual ~MediaBus() = default;
  // Every name on the bus.
  virtual std::expected<std::vector<std::string>, MediaProviderError> list_names() = 0;
  // One GetAll of the player interface.
  virtual std::expected<MprisPlayerProperties, MediaProviderError> player_properties(const std::string& bus_name) = 0;
  // The desktop entry's display name, else the player's Identity; nothing on any failure.
  virtual std::optional<std::string> display_name(const std::string& bus_name) = 0;
  virtual std::expected<void, MediaProviderError> call_action(const std::string& bus_name, MediaAction action) = 0;
};
using MediaBusConnector = std::function<std::expected<std::unique_ptr<MediaBus>, MediaProviderError>()>;

// The session bus of this process's environment, on a main context of the calling thread's
// own; the failure is "failed to request the Windows media session manager" plus the error.
std::expected<std::unique_ptr<MediaBus>, MediaProviderError> connect_session_bus();

// The worker thread's own state, never seen outside it.
struct MediaWorkerState {
  MediaBusConnector connect;
  runtime::Clock* clock = nullptr;
  std::unique_ptr<MediaBus> manager;
  std::optional<MediaProviderError> failure;
  std::optional<runtime::Clock::time_point> retry_at;
  std::chrono::milliseconds backoff{100};
  DisplayNameCache names;
};

// The cached connection, or a new one; failures are remembered and retried after a backoff
// of 100 ms doubling to 2 s.
std::expected<MediaBus*, MediaProviderError> media_session_manager(MediaWorkerState& state);

struct MediaSessionEntry {
  std::string id;
  std::string app_id;
  std::string bus_name;
};
std::expected<std::vector<MediaSessionEntry>, MediaProviderError> list_media_sessions(MediaBus& bus);
std::expected<MediaData, MediaProviderError> read_media_sessions(MediaWorkerState& state, MediaBus& bus);
std::expected<void, MediaProviderError> perform_media_action(MediaWorkerState& state, const MediaActionRequest& request);

// The thread body: answers requests until the queue is disconnected, samples asked for ahead
// at their instants (none for a requester that stopped waiting), the rest in queue order.
void run_media_worker(MediaChannel::Receiver requests, MediaBusConnector connect, runtime::Clock& clock);

class MediaWorker {
 public:
  struct Options {
    MediaBusConnector connect = connect_session_bus;
    runtime::Clock* clock = &runtime::system_clock();
    ThreadStarter start_thread = start_detached_thread;
    // The thread body; the default runs run_media_worker with `connect` and `clock`.
    std::function<void(MediaChannel::Receiver)> body;
  };
  MediaWorker() : MediaWorker(Options{}) {}
  explicit MediaWorker(Options options);
  // Closes the queue and waits a bounded time for the thread to end.
  ~MediaWorker();
  MediaWorker(const MediaWorker&) = delete;
  MediaWorker& operator=(const MediaWorker&) = delete;

  // Queues the request, starting the thread first when none runs. On failure the request, and
  // with it its reply slot, is dropped.
  std::expected<void, MediaProviderError> start(MediaWorkerRequest request);

 private:
  Options options_;
  std::mutex mutex_;
  MediaChannel::Sender sender_;
  std::shared_ptr<ThreadEnd> thread_end_;
};

}  // namespace plivor::providers
