// The alarm a sampling pool thread sleeps on between ticks. Setting the instant never wakes the
// sleeper (the kernel moves the alarm), so a sampler that asks for its next tick right after the
// last costs no wake-up: the sleeper wakes once per tick, when the tick is due.
//
// Threads: arm() and poke() may be called from any thread; wait() by one thread at a time.
#pragma once

#include <chrono>
#include <optional>

namespace plivor::providers {

class DueTimer {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  DueTimer();  // throws std::system_error when the kernel refuses the descriptors
  ~DueTimer();
  DueTimer(const DueTimer&) = delete;
  DueTimer& operator=(const DueTimer&) = delete;

  // The instant wait() returns at (at once when it has passed); nothing: no instant.
  void arm(std::optional<time_point> at);
  // Ends the current or the next wait() at once.
  void poke();
  // Until the armed instant, a poke, or `limit` (nothing: no limit). False when the limit ended it.
  bool wait(std::optional<std::chrono::milliseconds> limit);

 private:
  int timer_fd_ = -1;
  int poke_fd_ = -1;
};

}  // namespace plivor::providers
