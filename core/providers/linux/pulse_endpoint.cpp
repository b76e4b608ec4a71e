// The default output on the sound server (PulseAudio, or PipeWire's pulse server), through
// libpulse on a main loop of the worker thread's own. The default sink is mirrored from the
// server's change events, so a read copies it instead of asking the server.
#include <pulse/pulseaudio.h>

#include <cmath>

#include "core/providers/audio_endpoint.hpp"
#include "core/runtime/shared_library.hpp"

namespace plivor::providers {

namespace {

// libpulse (with its sound-file stack) is loaded when the worker first connects, not by the
// program's start.
#define PLIVOR_PULSE_FUNCTIONS(X) \
  X(pa_context_connect) \
  X(pa_context_disconnect) \
  X(pa_context_errno) \
  X(pa_context_get_server_info) \
  X(pa_context_get_sink_info_by_name) \
  X(pa_context_get_state) \
  X(pa_context_new) \
  X(pa_context_set_sink_mute_by_name) \
  X(pa_context_set_sink_volume_by_name) \
  X(pa_context_set_state_callback) \
  X(pa_context_set_subscribe_callback) \
  X(pa_context_subscribe) \
  X(pa_context_unref) \
  X(pa_cvolume_avg) \
  X(pa_cvolume_set) \
  X(pa_mainloop_dispatch) \
  X(pa_mainloop_free) \
  X(pa_mainloop_get_api) \
  X(pa_mainloop_new) \
  X(pa_mainloop_poll) \
  X(pa_mainloop_prepare) \
  X(pa_mainloop_wakeup) \
  X(pa_operation_cancel) \
  X(pa_operation_unref) \
  X(pa_strerror)

// One function pointer per entry of the list above. load_pulse resolves the same list, so a
// libpulse function must be added there before pulse() can offer it.
struct PulseApi {
  PLIVOR_PULSE_FUNCTIONS(PLIVOR_FUNCTION_MEMBER)
};

std::expected<PulseApi, std::string> load_pulse() {
  return runtime::load_functions<PulseApi>("libpulse.so.0", [](const auto& library, PulseApi& api, std::string& error) {
    return true PLIVOR_PULSE_FUNCTIONS(PLIVOR_RESOLVE_FUNCTION);
  });
}

// Loading is tried once per process and the outcome kept, failure included: a library installed
// later is not noticed until a restart.
const std::expected<PulseApi, std::string>& loaded_pulse() {
  static const auto loaded = load_pulse();
  return loaded;
}

// Only a PulseBackend calls it, and one is made only once the library loaded.
const PulseApi& pulse() { return *loaded_pulse(); }

// Covers the whole of connect: reaching the server and the first mirror share one deadline rather
// than getting three seconds each.
constexpr auto connect_bound = std::chrono::seconds(3);

std::string pa_error_text(int code) { return std::string(pulse().pa_strerror(code)) + " (PA error " + std::to_string(code) + ")"; }

// Callbacks run inside iterate, on the thread that calls it, so the flags and the mirror need no
// lock. Calls from other threads come down to the waker, which just wakes the loop.
class PulseBackend final : public AudioBackend {
 public:
  PulseBackend() : loop_(pulse().pa_mainloop_new()) {}
  // The order matters: the waker holds loop_ and must go first, the context lives on the loop's
  // API and goes next, and the loop is freed last. The receiver last passed to wait must still
  // exist here.
  ~PulseBackend() override {
    if (waker_owner_) waker_owner_->set_waker(nullptr);
    drop_context();
    pulse().pa_mainloop_free(loop_);
  }

  // Starts from a clean slate, so it also serves to reconnect after a loss. Success means the
  // connection is ready and the default sink has been looked up once, even if there turned out to
  // be none; each failure after the context exists drops it again.
  std::expected<void, std::string> connect() override {
    drop_context();
    context_ = pulse().pa_context_new(pulse().pa_mainloop_get_api(loop_), "plivor");
    if (!context_) return std::unexpected("failed to connect to the sound server: " + pa_error_text(PA_ERR_INTERNAL));
    pulse().pa_context_set_state_callback(context_, &PulseBackend::on_state, this);
    // Never spawn a server of our own: no server is an answer, not something to repair.
    if (pulse().pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return connect_failure();
    const auto deadline = std::chrono::steady_clock::now() + connect_bound;
    while (!ready_ && !lost_ && std::chrono::steady_clock::now() < deadline) iterate(deadline);
    if (!ready_) return connect_failure();
    // Subscribing comes before the first refresh, so a change made while that refresh runs raises
    // an event and is not missed.
    pulse().pa_context_set_subscribe_callback(context_, &PulseBackend::on_event, this);
    pulse().pa_operation_unref(pulse().pa_context_subscribe(
        context_, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER), nullptr,
        nullptr));
    refresh();
    while (!mirrored_ && !lost_ && std::chrono::steady_clock::now() < deadline) iterate(deadline);
    // The server answered the connection but not the first lookup, or was lost meanwhile; without
    // a mirror the connection counts as failed.
    if (!mirrored_) return connect_failure();
    return {};
  }

  // Works from the mirror alone. PA_VOLUME_NORM is 100 %: an average of half of it reads as 50,
  // and amplified sinks come out above 100 before clamp_volume_percent.
  AudioEndpointState read() override {
    if (!sink_) return std::monostate{};
    const double percent = static_cast<double>(pulse().pa_cvolume_avg(&sink_->volume)) / PA_VOLUME_NORM * 100.0;
    return AudioOutputData{audio_output_name(sink_->description), clamp_volume_percent(percent), sink_->muted};
  }

  // Sends one request to the mirrored sink and drives the loop until the server answers, the
  // connection is lost or the deadline passes. The mirror is not written here; it follows through
  // the change event.
  AudioSetResult set(AudioSetKind kind, std::uint8_t value, runtime::Clock::time_point deadline) override {
    if (!sink_) return std::unexpected(AudioProviderError::message("no default audio output is available"));
    // Lives on this stack frame and is written by on_done, so no return may leave the operation
    // able to call back.
    struct Done {
      bool done = false;
      bool ok = false;
    } done;
    auto on_done = [](pa_context*, int success, void* data) {
      auto* d = static_cast<Done*>(data);
      d->done = true;
      d->ok = success != 0;
    };
    pa_operation* op = nullptr;
    const char* context_text;
    // The lowest bit of `value` is the mute flag; for a volume the value is a percentage.
    if (kind == AudioSetKind::set_muted) {
      context_text = "failed to set the output mute";
      op = pulse().pa_context_set_sink_mute_by_name(context_, sink_->name.c_str(), value & 1, on_done, &done);
    } else {
      context_text = "failed to set the output volume";
      pa_cvolume volume;
      // 100 gives PA_VOLUME_NORM exactly and 50 gives half of it, the reverse of the sum in read.
      const auto level = static_cast<pa_volume_t>(std::lround(static_cast<double>(value) * PA_VOLUME_NORM / 100.0));
      // All channels get the same level, as many as the mirrored sink has, or one if it reports
      // none.
      pulse().pa_cvolume_set(&volume, sink_->volume.channels ? sink_->volume.channels : 1, level);
      op = pulse().pa_context_set_sink_volume_by_name(context_, sink_->name.c_str(), &volume, on_done, &done);
    }
    if (!op) return std::unexpected(AudioProviderError::message(std::string(context_text) + ": " + pa_error_text(pulse().pa_context_errno(context_))));
    while (!done.done && !lost_ && std::chrono::steady_clock::now() < deadline) iterate(deadline);
    if (!done.done) {
      // Cancelling keeps on_done from running later with a pointer to the dead `done`. The request
      // may already have reached the server, so a timeout does not prove that nothing changed.
      pulse().pa_operation_cancel(op);
      pulse().pa_operation_unref(op);
      if (lost_) return std::unexpected(AudioProviderError::message(std::string(context_text) + ": " + lost_error_));
      return std::unexpected(AudioProviderError{AudioProviderError::Kind::timed_out, {}});
    }
    pulse().pa_operation_unref(op);
    if (!done.ok) return std::unexpected(AudioProviderError::message(std::string(context_text) + ": " + pa_error_text(pulse().pa_context_errno(context_))));
    return {};
  }

  // Serves requests and server events from one loop. The return value is a request, the loss of
  // the connection, or the channel's status on disconnect or timeout.
  Wait wait(AudioChannel::Receiver& requests, runtime::Clock::time_point deadline) override {
    if (waker_owner_ != &requests) {
      // Wakes the poll in iterate when a request arrives. The waker is installed before the first
      // try_recv, so a request queued earlier is picked up by that call and a later one interrupts
      // the poll.
      requests.set_waker([loop = loop_] { pulse().pa_mainloop_wakeup(loop); });
      waker_owner_ = &requests;
    }
    for (;;) {
      // The queue is looked at first, so a waiting request is handed out before a loss or an
      // expired deadline is reported.
      auto [status, item] = requests.try_recv();
      if (item) return std::move(*item);
      if (status == ChannelWait::disconnected) return ChannelWait::disconnected;
      // Clearing ready_ makes the loss reported once; further waits then run to their deadline
      // until connect builds a new context.
      if (ready_ && lost_) {
        ready_ = false;
        return Lost{lost_error_};
      }
      if (std::chrono::steady_clock::now() >= deadline) return ChannelWait::timed_out;
      iterate(deadline);
    }
  }

 private:
  struct Sink {
    std::string name;
    std::string description;
    pa_cvolume volume{};
    bool muted = false;
  };

  // One poll of the loop, at most until the deadline.
  void iterate(std::chrono::steady_clock::time_point deadline) {
    // The poll timeout is an int in microseconds and a negative one would block without limit. A
    // passed deadline is therefore raised to 0, and the cap of 1'000'000'000, about 17 minutes,
    // fits the int; the callers loop for the rest.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    pulse().pa_mainloop_prepare(loop_, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1'000'000'000)));
    pulse().pa_mainloop_poll(loop_);
    pulse().pa_mainloop_dispatch(loop_);
  }

  // The text is built before drop_context because the error code is read from the context. A code
  // of 0 means nothing failed and the deadline simply passed, so it is reported as a timeout.
  std::unexpected<std::string> connect_failure() {
    const int code = context_ ? pulse().pa_context_errno(context_) : PA_ERR_INTERNAL;
    std::string text = "failed to connect to the sound server: " + pa_error_text(code ? code : PA_ERR_TIMEOUT);
    drop_context();
    return std::unexpected(std::move(text));
  }

  // Harmless without a context. loop_ and the waker survive, so connect can go on with the same
  // loop.
  void drop_context() {
    if (!context_) return;
    // Callbacks are cleared before the disconnect, which itself moves the context to the
    // terminated state and would otherwise run on_state.
    pulse().pa_context_set_state_callback(context_, nullptr, nullptr);
    pulse().pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pulse().pa_context_disconnect(context_);
    pulse().pa_context_unref(context_);
    context_ = nullptr;
    // Leaving refreshing_ set would make the next connection's first refresh merely note a repeat
    // and never ask the server.
    ready_ = lost_ = mirrored_ = refreshing_ = refresh_again_ = false;
    sink_.reset();
    pending_.reset();
  }

  // Records the state for the loops in connect, set and wait to act on. ready_ stays true after a
  // loss, which is how wait knows an established connection went away.
  static void on_state(pa_context* c, void* data) {
    auto* self = static_cast<PulseBackend*>(data);
    switch (pulse().pa_context_get_state(c)) {
      case PA_CONTEXT_READY: self->ready_ = true; break;
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        // Keeps the reason of the first failure; a later state change does not overwrite it.
        if (!self->lost_) self->lost_error_ = pa_error_text(pulse().pa_context_errno(c));
        self->lost_ = true;
        break;
      default: break;
    }
  }

  // The kind of event and the sink it concerns are ignored: each one leads to a fresh look at the
  // default sink, which may itself have changed.
  static void on_event(pa_context*, pa_subscription_event_type_t, uint32_t, void* data) {
    static_cast<PulseBackend*>(data)->refresh();
  }

  // Server info (the default sink's name), then that sink. Events during a refresh ask for
  // one more, so a burst of changes costs two round trips, not one per event.
  void refresh() {
    if (refreshing_) {
      refresh_again_ = true;
      return;
    }
    refreshing_ = true;
    refresh_again_ = false;
    // Pending callbacks are dropped with the context (disconnect cancels them), so `this` is
    // never seen by a callback after drop_context.
    pa_operation* op = pulse().pa_context_get_server_info(context_, &PulseBackend::on_server, this);
    // Gives up this side's reference only; the request goes on and still calls back.
    if (op) pulse().pa_operation_unref(op);
  }

  static void on_server(pa_context* c, const pa_server_info* info, void* data) {
    auto* self = static_cast<PulseBackend*>(data);
    std::string name = info && info->default_sink_name ? info->default_sink_name : "";
    // A server without a default sink is a valid answer: it ends the refresh with an empty mirror,
    // and read then reports no output.
    if (name.empty()) {
      self->finish_refresh(std::nullopt);
      return;
    }
    pa_operation* op = pulse().pa_context_get_sink_info_by_name(c, name.c_str(), &PulseBackend::on_sink, self);
    if (op) pulse().pa_operation_unref(op);
  }

  // Called once per sink, then once with eol > 0 (end) or eol < 0 (no such sink).
  static void on_sink(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* self = static_cast<PulseBackend*>(data);
    if (info && !eol) {
      self->pending_ = Sink{info->name ? info->name : "", info->description ? info->description : "", info->volume,
                            info->mute != 0};
      return;
    }
    // Empty when the lookup ended without a sink, for example because it vanished after on_server
    // learned its name.
    std::optional<Sink> found = std::move(self->pending_);
    // A moved-from optional still counts as filled. Without the reset, a later lookup that finds
    // nothing would deliver this hollow sink.
    self->pending_.reset();
    self->finish_refresh(std::move(found));
  }

  // Ends a refresh, with or without a sink. refreshing_ must be cleared before refresh is called
  // again, or that call would only set refresh_again_.
  void finish_refresh(std::optional<Sink> sink) {
    sink_ = std::move(sink);
    mirrored_ = true;
    refreshing_ = false;
    if (refresh_again_) refresh();
  }

  pa_mainloop* loop_;
  pa_context* context_ = nullptr;
  // The receiver that holds our waker, not owned. It is compared by address in wait, so the waker
  // is installed once per receiver.
  AudioChannel::Receiver* waker_owner_ = nullptr;
  bool ready_ = false, lost_ = false, mirrored_ = false, refreshing_ = false, refresh_again_ = false;
  std::string lost_error_;
  // sink_ is the mirror read and set use; pending_ holds a sink between on_sink's data call and
  // its end call, so the mirror changes once, at the end.
  std::optional<Sink> sink_, pending_;
};

// Without libpulse: every connect fails with the loader's reason, and waits only for requests.
class NoPulseBackend final : public AudioBackend {
 public:
  explicit NoPulseBackend(std::string reason) : reason_(std::move(reason)) {}
  std::expected<void, std::string> connect() override {
    return std::unexpected("failed to connect to the sound server: " + reason_);
  }
  AudioEndpointState read() override { return std::monostate{}; }
  AudioSetResult set(AudioSetKind, std::uint8_t, runtime::Clock::time_point) override {
    return std::unexpected(AudioProviderError::message("no default audio output is available"));
  }
  // There is no server to listen to, so the channel's own blocking receive is enough and no waker
  // is needed.
  Wait wait(AudioChannel::Receiver& requests, runtime::Clock::time_point deadline) override {
    auto [status, item] = requests.recv_until(deadline);
    if (item) return std::move(*item);
    return status;
  }

 private:
  std::string reason_;
};

}  // namespace

// The library is loaded on the first call, and PulseBackend is built only after that succeeded,
// since its constructor already calls into it.
std::unique_ptr<AudioBackend> make_pulse_backend() {
  if (const auto& loaded = loaded_pulse(); !loaded) return std::make_unique<NoPulseBackend>(loaded.error());
  return std::make_unique<PulseBackend>();
}

}  // namespace plivor::providers
