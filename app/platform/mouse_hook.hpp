// The mouse-hook thread: its own connection to the window system delivers every pointer event
// of the desktop, each one lets input shaping switch the bar for the new position, and a
// watchdog every 2000 ms holds the bar fully interactive and reinstalls the event selection
// when input and pointer movement go on while the hook stays silent. A tick that found no input
// since the one before, with nothing pending, lets the watchdog rest until the session's next
// input: the ticks it skips would have changed nothing but its countdowns. Between events the thread
// sleeps: a pointer that moved without input events (a warp) is noticed by the bar's pointer
// samples, which nudge the thread only when the pointer is not where the thread last saw it, and
// one that lands on the bar or jumps about it that way still enters it or moves over it: that
// wakes the thread, which follows it and tells whoever waits for pointer activity (the bar's
// samples may be asleep then, and a window without them has none).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "app/platform/backend.hpp"

namespace plivor::app::platform {

inline constexpr std::string_view hook_target = "plivor::platform::windows::hit_test::hook";
// Linux thread names hold 15 bytes.
inline constexpr const char* hook_thread_name = "plivor-mousehk";
inline constexpr std::chrono::milliseconds watchdog_period{2000};

struct WatchdogSample {
  Point pointer;
  std::uint64_t hook_event_count = 0;
  std::uint32_t last_input_tick = 0;
  std::uint32_t last_hook_time = 0;
};

enum class HookHealth { unsampled, observing, retry_pending, reinstalled, detached };
// `intact`: the hook was found still installed, so nothing was done and nothing is logged.
enum class AttemptOutcome { reinstalled, failed, detached, intact };

// The watchdog's state machine, one tick at a time; the recovery attempt itself is the
// caller's (it reports its own log line when asked to).
class HookWatchdog {
 public:
  using Attempt = std::function<AttemptOutcome(std::uint8_t delay_ticks, bool logged)>;
  static constexpr std::uint16_t log_interval_ticks = 150;
  static constexpr std::uint8_t first_delay = 2;
  static constexpr std::uint8_t max_delay = 30;

  explicit HookWatchdog(Attempt attempt) : attempt_(std::move(attempt)) {}
  void start(const std::expected<WatchdogSample, Error>& first);
  void tick(const std::expected<WatchdogSample, Error>& sample);
  HookHealth phase() const { return phase_; }
  // The last tick saw no input since the one before and nothing waits for a later tick: until
  // the session's next input every tick would only count down.
  bool at_rest() const;
  // `ticks` ticks that saw no input and no hook activity, taken in one step.
  void skip_quiet_ticks(std::uint64_t ticks);

 private:
  static bool suspect(const WatchdogSample& previous, const WatchdogSample& now);
  void run_attempt(std::uint8_t delay, bool logged, const WatchdogSample& sample);
  void report_sampling_failure(const Error& error);

  Attempt attempt_;
  HookHealth phase_ = HookHealth::unsampled;
  WatchdogSample previous_;
  bool suspect_ = false;
  std::uint64_t suspect_count_ = 0;
  std::uint32_t suspect_time_ = 0;
  std::uint64_t mark_count_ = 0;
  std::uint32_t mark_time_ = 0;
  std::uint8_t countdown_ = 0;
  std::uint8_t next_delay_ = first_delay;
  bool triggered_ = false;
  std::uint16_t warn_countdown_ = 0;
  bool announced_ = false;
  std::uint16_t sampling_log_countdown_ = 0;
  bool sampling_failing_ = false;
  bool sampling_failure_logged_ = false;
  bool input_quiet_ = false;  // the last tick's sample had the previous one's input marker
};

void report_hook_recovery(const std::optional<Error>& error, std::uint32_t retry_delay_ms,
                          bool replacement_installed);

class InputShaping;

// The running hook thread. Created by installation, stopped by release.
class HookRunner {
 public:
  // Starts the thread and waits for its start report; the thread watches the pointer enter `bar`.
  static std::expected<std::unique_ptr<HookRunner>, Error> start(InputShaping& shaping, NativeWindow bar);
  ~HookRunner();
  HookRunner(const HookRunner&) = delete;
  HookRunner& operator=(const HookRunner&) = delete;

  std::uint32_t thread_id() const { return thread_id_; }
  void request_stop();
  // Any thread: the pointer was seen at `screen`; wakes the thread when it last saw it elsewhere.
  void notice_pointer(Point screen);
  // Any thread: grows with every burst of pointer events the thread received and every time the
  // pointer entered the bar or moved over it without one.
  std::uint64_t pointer_moves() const { return pointer_moves_.load(); }
  // Joins the ended thread: an error when its body failed abnormally.
  std::optional<Error> join();

 private:
  HookRunner(InputShaping& shaping, NativeWindow bar);
  void run(std::promise<std::expected<std::uint32_t, std::string>> report);
  void loop(std::optional<Point> last_pointer);
  std::expected<WatchdogSample, Error> sample();
  AttemptOutcome attempt(std::uint8_t delay, bool logged);

  InputShaping& shaping_;
  std::unique_ptr<HookSource> source_;
  std::thread thread_;
  std::uint32_t thread_id_ = 0;
  std::atomic<std::uint64_t> hook_event_count_{0};
  std::atomic<std::uint32_t> last_hook_event_time_{0};
  std::atomic<std::uint64_t> pointer_moves_{0};
  const NativeWindow bar_;
  // Where the thread last saw the pointer, packed; seen_nowhere before the first look.
  static constexpr std::uint64_t seen_nowhere = ~std::uint64_t{0};
  std::atomic<std::uint64_t> seen_pointer_{seen_nowhere};
  std::atomic<bool> panicked_{false};
};

}  // namespace plivor::app::platform
