// The handle of the audio thread: the one way to play, control or query plugin sounds, for the
// plugins' "audio." requests and for popup sounds. Every request goes through one bounded queue
// of 64 to the thread "plivor-audio", which answers on the request's own one-shot reply slot.
//
// A test can stand in for the thread: make_audio_queue() gives a worker handle and the receiving
// side, from which the test takes AudioRequests and answers them through their reply slot.
//
// Threads: AudioWorker and its copies may be used from any task on any thread; the queue closes
// (and the thread ends) when the last copy is gone.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/config/audio.hpp"
#include "core/plugins/runtime/desktop_requests.hpp"
#include "core/providers/worker_channel.hpp"
#include "core/providers/worker_thread.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/oneshot.hpp"

namespace plivor::audio {

inline constexpr std::size_t audio_queue_capacity = 64;
inline constexpr auto audio_reply_limit = std::chrono::seconds(5);

inline constexpr std::string_view audio_busy_text = "audio worker is busy or unavailable; retry later";
inline constexpr std::string_view audio_timeout_text = "audio worker timed out; query playback status before retrying";
inline constexpr std::string_view audio_stopped_text = "audio worker stopped";

// A playback status (or the stop object) as JSON, or the refusal text with its causes.
using AudioReply = plugins::DesktopReply;

// What the worker keeps of the requesting plugin session; copied into every playback.
struct AudioCallContext {
  std::string plugin_id;
  std::filesystem::path plugin_dir;  // root "plugin"
  std::filesystem::path data_dir;    // root "data"
  std::uint64_t session_id = 0;      // the session's generation: first half of the playback key
  plugins::RpcClient client;         // where "audio.event" goes
  plugins::CancellationToken stopped;
};

AudioCallContext audio_call_context(const plugins::DesktopServiceRequest& request);

struct AudioRequest {
  AudioCallContext context;
  std::string method;
  nlohmann::json params;
  bool notification_sound = false;  // popup sounds only; it changes the gain and nothing else
  runtime::OneShot<AudioReply>::Sender reply;
};

using AudioQueue = providers::WorkerChannel<AudioRequest>;

class AudioWorker {
 public:
  AudioWorker(AudioQueue::Sender queue, runtime::Clock& clock);

  // Queues without waiting ("busy" when full or the thread is gone), then waits at most 5 s for
  // the answer ("timed out": the request stays queued and the thread refuses it unexecuted;
  // "stopped": it was dropped unanswered).
  boost::asio::awaitable<AudioReply> request(AudioCallContext context, std::string method, nlohmann::json params,
                                             bool notification_sound) const;

 private:
  // Sending is a locked operation on the shared queue, so copies may send concurrently.
  std::shared_ptr<AudioQueue::Sender> queue_;
  runtime::Clock* clock_;
};

// A worker handle over a fresh queue of 64 and the queue's receiving side (for tests and for the
// thread itself).
std::pair<AudioWorker, AudioQueue::Receiver> make_audio_queue(runtime::Clock& clock = runtime::system_clock());

class AudioDevice;  // audio_output.hpp

struct AudioWorkerSetup {
  boost::asio::any_io_executor executor = {};              // runs the "audio.event" tasks
  std::function<config::AudioConfig()> audio_config = {};  // the current audio section
  std::shared_ptr<AudioDevice> device = nullptr;           // null: the default output through SDL
  runtime::Clock* clock = nullptr;                         // the callers' 5 s wait; null: the real clock
  // Called on the audio thread whenever an output stream opens.
  std::function<void(int rate, int channels)> on_output_open = {};
  // Marked once the thread has released the output and ended (after the last AudioWorker went),
  // so an owner can wait for it at exit, bounded.
  std::shared_ptr<providers::ThreadEnd> ended = nullptr;
};

// Starts the thread "plivor-audio" (detached) on a fresh queue. The error is
// "failed to start native audio worker: " and the system's text.
std::expected<AudioWorker, std::string> start_audio_worker(AudioWorkerSetup setup);

}  // namespace plivor::audio
