/*
 * Follows the pointer of the whole session on a thread of its own and repairs the event selection
 * when it falls silent. HookRunner::start launches run, which opens and installs the event source,
 * reports through a promise and then stays in loop until a stop or a failed wait. The loop passes
 * pointer positions to InputShaping and gives HookWatchdog a sample at each tick; when the
 * watchdog confirms a loss it calls back into HookRunner::attempt on the same thread. The watchdog
 * is local to loop and so needs no lock, while the values that other threads read are atomics.
 */
#include "app/platform/mouse_hook.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "app/platform/input_shape.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::platform {

namespace logging = plivor::logging;

// ---- watchdog ----

bool HookWatchdog::suspect(const WatchdogSample& previous, const WatchdogSample& now) {
  // Typing gives new input without moving the pointer, and a warp moves the pointer without new
  // input, so neither counts alone. Both must happen while the hook's time and count stand still.
  return now.last_input_tick != previous.last_input_tick && now.pointer != previous.pointer &&
         now.last_hook_time == previous.last_hook_time && now.hook_event_count == previous.hook_event_count;
}

void HookWatchdog::report_sampling_failure(const Error& error) {
  // An outage that lasts is logged once, at its start. One that starts again within
  // log_interval_ticks of the last logged one (150 ticks of 2 s, five minutes) stays silent, and
  // sampling_failure_logged_ then keeps tick from announcing a recovery from a failure nobody was
  // told of.
  if (!sampling_failing_ && sampling_log_countdown_ == 0) {
    sampling_log_countdown_ = log_interval_ticks;
    sampling_failure_logged_ = true;
    logging::error(hook_target,
                   "pointer-watch watchdog could not sample session input; the existing routing state is "
                   "retained, but silent hook loss cannot be detected until sampling recovers",
                   {{"error", error.message()}});
  }
  sampling_failing_ = true;
}

void HookWatchdog::start(const std::expected<WatchdogSample, Error>& first) {
  if (first) {
    previous_ = *first;
    phase_ = HookHealth::observing;
    suspect_ = false;
  } else {
    report_sampling_failure(first.error());
    phase_ = HookHealth::unsampled;
  }
  warn_countdown_ = 0;
  announced_ = false;
}

// Turns the outcome of an attempt into the next phase. `delay` is the wait in ticks before a
// further attempt, and each wait after it doubles up to max_delay: 2, 4, 8, 16, 30, 30.
void HookWatchdog::run_attempt(std::uint8_t delay, bool logged, const WatchdogSample& sample) {
  const AttemptOutcome outcome = attempt_(delay, logged);
  if (outcome == AttemptOutcome::detached) {
    phase_ = HookHealth::detached;
    return;
  }
  if (outcome == AttemptOutcome::intact) {
    // Nothing was lost, so nothing was told: a real loss later is told at once.
    if (std::exchange(announced_, false)) warn_countdown_ = 0;
    phase_ = HookHealth::observing;
    suspect_ = false;
    return;
  }
  if (outcome == AttemptOutcome::reinstalled) {
    phase_ = HookHealth::reinstalled;
    // The marks come from the sample taken before the attempt. Any hook event since then changes
    // the count, which is the proof tick wants before it goes back to observing.
    mark_count_ = sample.hook_event_count;
    mark_time_ = sample.last_hook_time;
    triggered_ = false;
  } else {
    phase_ = HookHealth::retry_pending;
  }
  countdown_ = delay;
  next_delay_ = static_cast<std::uint8_t>(std::min<unsigned>(2u * delay, max_delay));
}

bool HookWatchdog::at_rest() const {
  // A failed tick leaves input_quiet_ false, so there is no rest while sampling fails. Nor is
  // there any in retry_pending, whose countdown must run on without input.
  if (!input_quiet_ || sampling_failing_) return false;
  // A reinstalled hook that nobody has used since waits for input as an observed one does.
  return (phase_ == HookHealth::observing && !suspect_) || (phase_ == HookHealth::reinstalled && !triggered_) ||
         phase_ == HookHealth::detached;
}

void HookWatchdog::skip_quiet_ticks(std::uint64_t ticks) {
  const auto down = [ticks](std::uint16_t& countdown) {
    // Stops at zero as single ticks would: 150 less 40 leaves 110, 150 less 200 leaves 0.
    // countdown_ needs no such step, because at_rest is false wherever it is running.
    countdown = static_cast<std::uint16_t>(ticks >= countdown ? 0 : countdown - ticks);
  };
  down(sampling_log_countdown_);
  down(warn_countdown_);
}

void HookWatchdog::tick(const std::expected<WatchdogSample, Error>& sampled) {
  if (sampling_log_countdown_ > 0) --sampling_log_countdown_;
  input_quiet_ = false;
  if (!sampled) {
    report_sampling_failure(sampled.error());
    return;
  }
  const WatchdogSample& sample = *sampled;
  // Decided before the unsampled branch changes phase_: until then previous_ holds no real
  // reading, and an equal tick would mean nothing.
  input_quiet_ = phase_ != HookHealth::unsampled && sample.last_input_tick == previous_.last_input_tick;
  if (sampling_failing_) {
    sampling_failing_ = false;
    if (std::exchange(sampling_failure_logged_, false))
      logging::info(hook_target, "pointer-watch watchdog input sampling recovered");
  }
  if (phase_ == HookHealth::unsampled) {
    previous_ = sample;
    phase_ = HookHealth::observing;
    suspect_ = false;
    warn_countdown_ = 0;
    return;
  }
  if (warn_countdown_ > 0) --warn_countdown_;
  const bool suspect_now = suspect(previous_, sample);
  switch (phase_) {
    case HookHealth::detached:
    case HookHealth::unsampled:
      break;
    case HookHealth::observing:
      // A loss takes two ticks to confirm. The first suspicious one records the hook's counters,
      // and the next acts only if they have not moved. Example: the count stays at 40 while the
      // pointer moves; still 40 a tick later starts an attempt, but 41 means the events were
      // merely late and clears the suspicion.
      if (suspect_ && sample.hook_event_count == suspect_count_ && sample.last_hook_time == suspect_time_) {
        // Only this first attempt of an episode may log, and the retries pass false. announced_
        // remembers that a recovery line is owed.
        const bool logged = warn_countdown_ == 0;
        if (logged) warn_countdown_ = log_interval_ticks;
        announced_ = logged;
        suspect_ = false;
        run_attempt(first_delay, logged, sample);
      } else {
        suspect_ = suspect_now;
        suspect_count_ = sample.hook_event_count;
        suspect_time_ = sample.last_hook_time;
      }
      break;
    case HookHealth::retry_pending:
      // A countdown of 2 drops to 1 on the first tick and runs the attempt on the second, so a
      // delay of n lasts n ticks.
      if (countdown_ >= 2) --countdown_;
      else run_attempt(next_delay_, false, sample);
      break;
    case HookHealth::reinstalled:
      if (sample.hook_event_count != mark_count_ || sample.last_hook_time != mark_time_) {
        phase_ = HookHealth::observing;
        suspect_ = false;
        if (std::exchange(announced_, false))
          logging::info(hook_target, "input shaping recovered: the X server sends plivor pointer events again");
      } else if (suspect_now || triggered_) {
        // Latched: after one suspicious tick the countdown goes on even through quiet ticks, until
        // a hook event arrives or the next attempt runs.
        triggered_ = true;
        if (countdown_ >= 2) --countdown_;
        else run_attempt(next_delay_, false, sample);
      }
      break;
  }
  previous_ = sample;
}

void report_hook_recovery(const std::optional<Error>& error, std::uint32_t retry_delay_ms, bool replacement_installed) {
  if (!error) {
    logging::warn(hook_target,
                  "input continued while the X server stopped sending plivor pointer events; plivor held the bar "
                  "fully interactive and selected the pointer events again",
                  {{"retry_delay_ms", retry_delay_ms}});
    return;
  }
  logging::error(hook_target,
                 "input continued while the X server stopped sending plivor pointer events and selecting them "
                 "again failed; plivor keeps the bar fully interactive while it has no pointer events and will "
                 "retry automatically. If this persists, restart plivor",
                 {{"error", error->message()}, {"retry_delay_ms", retry_delay_ms},
                  {"replacement_installed", replacement_installed}});
}

// ---- the thread ----

namespace {
// A resting wait still ends now and then, as every wait here does.
constexpr std::chrono::milliseconds rest_wait_bound{std::chrono::minutes(5)};

// The casts to 32 bits come first, so a negative y does not spread its sign over x: (3, -1) packs
// to 0x00000003FFFFFFFF. A single 64-bit value lets other threads read x and y as one consistent
// pair.
std::uint64_t packed(Point p) {
  return (std::uint64_t{static_cast<std::uint32_t>(p.x)} << 32) | static_cast<std::uint32_t>(p.y);
}
}  // namespace

HookRunner::HookRunner(InputShaping& shaping, NativeWindow bar)
    : shaping_(shaping), source_(shaping.backend().make_hook_source()), bar_(bar) {}

HookRunner::~HookRunner() {
  if (thread_.joinable()) {
    request_stop();
    thread_.join();
  }
}

// Blocks until run has reported a thread id or an error text. If run ends by an exception before
// that, its promise is destroyed unset and get throws future_error, which becomes the "stopped
// during startup" error.
std::expected<std::unique_ptr<HookRunner>, Error> HookRunner::start(InputShaping& shaping, NativeWindow bar) {
  std::unique_ptr<HookRunner> runner(new HookRunner(shaping, bar));
  std::promise<std::expected<std::uint32_t, std::string>> promise;
  auto report = promise.get_future();
  try {
    runner->thread_ = std::thread([r = runner.get(), p = std::move(promise)]() mutable { r->run(std::move(p)); });
  } catch (const std::system_error& e) {
    return fail("failed to start the input-shape pointer-watch thread", Error(e.what()));
  }
  std::expected<std::uint32_t, std::string> answer = std::unexpected(std::string());
  bool reported = true;
  try {
    answer = report.get();
  } catch (const std::future_error&) {
    reported = false;
  }
  if (!reported) {
    runner->thread_.join();
    return fail("input-shape pointer-watch thread stopped during startup");
  }
  if (!answer) {
    runner->thread_.join();
    return fail("failed to install the input-shape pointer watch: " + answer.error());
  }
  runner->thread_id_ = *answer;
  return runner;
}

void HookRunner::request_stop() { source_->request_stop(); }

void HookRunner::notice_pointer(Point screen) {
  if (seen_pointer_.load(std::memory_order_relaxed) != packed(screen)) source_->nudge();
}

std::optional<Error> HookRunner::join() {
  if (thread_.joinable()) thread_.join();
  if (panicked_) return Error("input-shape pointer-watch thread panicked");
  return std::nullopt;
}

std::expected<WatchdogSample, Error> HookRunner::sample() {
  auto [tick, pointer] = source_->sample_input();
  if (!tick) return std::unexpected(Error("failed to read the X server's last-input time", tick.error()));
  if (!pointer) return std::unexpected(Error("failed to read the pointer for the pointer-watch watchdog", pointer.error()));
  return WatchdogSample{*pointer, hook_event_count_.load(), *tick, last_hook_event_time_.load()};
}

// The order matters. The bar is held fully interactive first, so that it does not depend on
// pointer events while none arrive. Then the selection is removed and made anew, and regional
// click-through comes back for the pointer's current position. A bar found detached on the way
// ends the recovery without a report or a retry.
AttemptOutcome HookRunner::attempt(std::uint8_t delay, bool logged) {
  if (source_->confirms_installed()) return AttemptOutcome::intact;
  std::optional<Error> held_error;
  auto held = shaping_.hold_fully_interactive();
  // A failed hold does not stop the reinstall. Its error is reported in place of any later one,
  // and even when the reinstall succeeds.
  if (!held) held_error = Error("failed to hold the bar fully interactive", held.error());
  else if (!*held) return AttemptOutcome::detached;

  std::optional<Error> error;
  bool installed = false;
  if (auto removed = source_->remove(); !removed) {
    error = held_error ? *held_error : Error("failed to remove the existing input-shape pointer watch", removed.error());
  } else if (auto again = source_->install(); !again) {
    error = held_error ? *held_error : Error("failed to reinstall the input-shape pointer watch", again.error());
  } else {
    std::optional<Error> restore;
    auto window = shaping_.rearm_regional();
    if (!window) {
      restore = window.error();
    } else if (!*window) {
      (void)source_->remove();
      return AttemptOutcome::detached;
    } else if (auto pointer = source_->cursor(); !pointer) {
      restore = Error("failed to read the pointer while restoring the pointer watch", pointer.error());
    } else if (auto updated = shaping_.update_click_through_for_pointer(*pointer); !updated) {
      restore = updated.error();
    } else if (auto still = shaping_.still_attached_to(**window); !still) {
      restore = still.error();
    } else if (!*still) {
      (void)source_->remove();
      return AttemptOutcome::detached;
    }
    if (restore) {
      // Half a recovery is taken back: the bar is held interactive again and the new selection
      // removed, so that the retry starts from the beginning.
      error = held_error ? *held_error
                         : Error("failed to restore regional click-through after reinstalling the pointer watch",
                                 std::move(*restore));
      (void)shaping_.hold_fully_interactive();
      (void)source_->remove();
    } else {
      installed = true;
      error = held_error;
    }
  }
  // Ticks become milliseconds, 2000 being the watchdog period: a delay of 2 is told as 4000.
  if (logged) report_hook_recovery(error, std::uint32_t{delay} * 2000u, installed);
  return installed ? AttemptOutcome::reinstalled : AttemptOutcome::failed;
}

// Success is reported before loop begins, because start is blocked until then. An exception that
// left the thread function would end the process, so catch (...) turns it into panicked_, which
// join tells after the thread has ended.
void HookRunner::run(std::promise<std::expected<std::uint32_t, std::string>> report) {
  pthread_setname_np(pthread_self(), hook_thread_name);
  try {
    if (auto opened = source_->open(); !opened) {
      report.set_value(std::unexpected(opened.error()));
    } else if (auto installed = source_->install(); !installed) {
      report.set_value(std::unexpected(installed.error().full_text()));
    } else {
      if (auto watched = source_->watch_window(bar_); !watched)
        logging::info(hook_target, "the bar cannot be watched for a pointer that lands on it without moving; "
                      "such a pointer is noticed at its next motion", {{"error", watched.error().full_text()}});
      // Where the pointer is before anyone is told the thread runs: a warp from here on is news.
      std::optional<Point> first;
      if (auto pointer = source_->cursor()) {
        first = *pointer;
        seen_pointer_.store(packed(*pointer), std::memory_order_relaxed);
      }
      report.set_value(static_cast<std::uint32_t>(::syscall(SYS_gettid)));
      loop(first);
    }
  } catch (...) {
    panicked_ = true;
  }
  // Reached after a failed startup too. The flag is set under the mutex so that a waiter cannot
  // check it, miss the change and then sleep through the notification.
  std::lock_guard lock(shaping_.hand_off_.mutex);
  shaping_.hand_off_.hook_ended = true;
  shaping_.hand_off_.changed.notify_all();
}

void HookRunner::loop(std::optional<Point> last_pointer) {
  HookWatchdog watchdog([this](std::uint8_t delay, bool logged) { return attempt(delay, logged); });
  watchdog.start(sample());
  auto next_tick = std::chrono::steady_clock::now() + watchdog_period;
  const auto saw = [&](Point p) {
    last_pointer = p;
    seen_pointer_.store(packed(p), std::memory_order_relaxed);
  };
  // Resting: no tick runs until input comes; the ticks due meanwhile are counted when it does.
  bool resting = false;
  const auto wake_up = [&] {
    resting = false;
    source_->disarm_input_alarm();
    const auto now = std::chrono::steady_clock::now();
    if (now < next_tick) return;
    // Counts the ticks from next_tick up to now: due at 10 s and woken at 15 s gives 5 / 2 + 1 = 3
    // (10, 12 and 14 s), and next_tick becomes 16 s.
    const auto due = static_cast<std::uint64_t>((now - next_tick) / watchdog_period) + 1;
    watchdog.skip_quiet_ticks(due);
    next_tick += watchdog_period * due;
  };
  // A pointer found elsewhere with no pointer event: input shaping follows it, and a resting
  // watchdog takes the new place in at its next tick (the ticks compare pointers).
  const auto follow = [&](Point p) {
    if (p == last_pointer) return;
    const bool first = !last_pointer;
    saw(p);
    if (!first) shaping_.report_click_through_update(shaping_.update_click_through_for_pointer(p));
    if (resting) wake_up();
  };
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (!resting && now >= next_tick) {
      watchdog.tick(sample());
      // A late tick brings no queue of overdue ones: due at 10 s but run at 15 s, the next is due
      // at max(12, 15) = 15 s, and the one after that at 17 s.
      next_tick = std::max(next_tick + watchdog_period, now);
      // Without an armed alarm nothing would announce the next input, so the ticks then go on as
      // usual.
      resting = watchdog.at_rest() && source_->arm_input_alarm();
      continue;
    }
    HookSource::Event event;
    std::optional<Error> failure;
    // Rounded up, since 0.4 ms cut to 0 would make the loop spin until the tick is due.
    const auto timeout = resting ? rest_wait_bound : std::chrono::ceil<std::chrono::milliseconds>(next_tick - now);
    const auto wake = source_->wait(timeout, event, failure);
    if (wake == HookSource::Wake::stop) break;
    if (wake == HookSource::Wake::failed) {
      logging::error(hook_target, "input-shape pointer-watch event loop failed",
                     {{"error", failure ? failure->message() : std::string("unknown")}});
      break;
    }
    if (resting && (wake == HookSource::Wake::event || wake == HookSource::Wake::input)) wake_up();
    if (wake == HookSource::Wake::event) {
      last_hook_event_time_ = event.time;
      hook_event_count_.fetch_add(1);
      pointer_moves_.fetch_add(1);
      shaping_.report_pointer_activity();
      saw(event.pointer);
      shaping_.report_click_through_update(shaping_.update_click_through_for_pointer(event.pointer));
      continue;
    }
    if (wake == HookSource::Wake::watched) {
      // The pointer entered the bar or moved over it, perhaps by a jump that sent no pointer
      // event (into a rectangle or out of it), and whoever waits for pointer activity hears of
      // it. It is no hook activity, so the watchdog still tells a lost hook from a quiet one.
      follow(event.pointer);
      pointer_moves_.fetch_add(1);
      shaping_.report_pointer_activity();
      continue;
    }
    if (wake != HookSource::Wake::nudge) continue;  // the watchdog's tick, or input while resting
    // A warped pointer (XWarpPointer, as `xdotool mousemove` does) sends no input events; the
    // bar's pointer samples saw it elsewhere. This is not hook activity, so the watchdog still
    // tells a lost hook from a quiet one.
    if (auto pointer = source_->cursor()) follow(*pointer);
  }
  // A stop and a failed wait both lead here. After a failed attempt the selection may already be
  // gone, and then there is nothing to remove.
  if (source_->installed()) {
    if (auto removed = source_->remove(); !removed) {
      const Error error("failed to remove the existing input-shape pointer watch", removed.error());
      logging::error(hook_target, "failed to release the input-shape pointer watch", {{"error", error.message()}});
    }
  }
}

}  // namespace plivor::app::platform
