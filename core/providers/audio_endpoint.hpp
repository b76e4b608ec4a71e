// The audio endpoint worker: one thread, `plivor-volume`, owns the sound server connection,
// publishes the default output's name, volume and mute state at least every 250 ms, and makes
// volume and mute changes one at a time, each within its deadline.
//
// Threads: the handle's members from any thread; set_audio_endpoint blocks (run it on the
// blocking pool). The backend lives on the worker thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "core/providers/worker_channel.hpp"
#include "core/providers/worker_thread.hpp"
#include "core/runtime/clock.hpp"

namespace plivor::providers {

struct AudioOutputData {
  std::string name;
  float volume_percent = 0;
  bool muted = false;
  bool operator==(const AudioOutputData&) const = default;
};

struct AudioProviderError {
  enum class Kind { unavailable, timed_out, message };
  Kind kind = Kind::message;
  std::string detail;
  static AudioProviderError message(std::string text) { return {Kind::message, std::move(text)}; }
  std::string text() const;
  bool operator==(const AudioProviderError&) const = default;
};

// None (no reading yet, or no output device), a reading, or the error of the last read.
using AudioEndpointState = std::variant<std::monostate, AudioOutputData, AudioProviderError>;

enum class AudioSetKind { set_volume, set_muted };
using AudioSetResult = std::expected<void, AudioProviderError>;

struct AudioEndpointRequest {
  std::promise<AudioSetResult> reply;
  runtime::Clock::time_point deadline;
  AudioSetKind kind = AudioSetKind::set_volume;
  std::uint8_t value = 0;  // percent, or 1 / 0 for muted / not muted
};
using AudioChannel = WorkerChannel<AudioEndpointRequest>;

inline constexpr auto audio_request_deadline = std::chrono::seconds(3);
inline constexpr auto audio_caller_wait = std::chrono::milliseconds(3100);

// What the worker loop asks of the sound server.
class AudioBackend {
 public:
  struct Lost {
    std::string error;
  };
  using Wait = std::variant<AudioEndpointRequest, ChannelWait, Lost>;  // ChannelWait: timed_out or disconnected

  virtual ~AudioBackend() = default;
  // The error text carries its context.
  virtual std::expected<void, std::string> connect() = 0;
  virtual AudioEndpointState read() = 0;
  virtual AudioSetResult set(AudioSetKind kind, std::uint8_t value, runtime::Clock::time_point deadline) = 0;
  // Runs the server's events until a request arrives, the queue disconnects, the deadline
  // passes or (once connected) the connection is lost.
  virtual Wait wait(AudioChannel::Receiver& requests, runtime::Clock::time_point deadline) = 0;
};
using AudioBackendFactory = std::function<std::unique_ptr<AudioBackend>()>;

// The default server of this process's environment (libpulse on its own main loop).
std::unique_ptr<AudioBackend> make_pulse_backend();

// The volume and name rules of a reading.
float clamp_volume_percent(double percent);
std::string audio_output_name(std::string_view raw);

class AudioEndpointWorker {
 public:
  struct Shared {
    std::mutex mutex;
    AudioEndpointState state;
  };
  AudioEndpointWorker(AudioChannel::Sender sender, std::shared_ptr<Shared> latest, runtime::Clock& clock,
                      std::shared_ptr<ThreadEnd> end = nullptr)
      : sender_(std::move(sender)), latest_(std::move(latest)), clock_(&clock), end_(std::move(end)) {}

  AudioEndpointState latest() const;
  AudioSetResult set(AudioSetKind kind, std::uint8_t value) const;  // set_audio_endpoint
  const std::shared_ptr<ThreadEnd>& thread_end() const { return end_; }

 private:
  AudioChannel::Sender sender_;
  std::shared_ptr<Shared> latest_;
  runtime::Clock* clock_;
  std::shared_ptr<ThreadEnd> end_;
};

AudioEndpointWorker start_audio_endpoint_worker(AudioBackendFactory backend = make_pulse_backend,
                                                runtime::Clock& clock = runtime::system_clock(),
                                                const ThreadStarter& start_thread = start_detached_thread);
inline AudioSetResult set_audio_endpoint(const AudioEndpointWorker& worker, AudioSetKind kind, std::uint8_t value) {
  return worker.set(kind, value);
}

void run_audio_endpoint_worker(AudioChannel::Receiver& requests, std::shared_ptr<AudioEndpointWorker::Shared> latest,
                               AudioBackend& backend, runtime::Clock& clock);

// The hub's once-initialised cell: the first use starts the worker; destroying the cell closes
// its queue and waits a bounded time for the thread.
class AudioEndpointCell {
 public:
  AudioEndpointCell() = default;
  AudioEndpointCell(AudioBackendFactory backend, runtime::Clock& clock) : backend_(std::move(backend)), clock_(&clock) {}
  ~AudioEndpointCell();
  const AudioEndpointWorker& get();

 private:
  AudioBackendFactory backend_ = make_pulse_backend;
  runtime::Clock* clock_ = &runtime::system_clock();
  std::once_flag once_;
  std::optional<AudioEndpointWorker> worker_;
};

}  // namespace plivor::providers
