#include "core/providers/due_timer.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace plivor::providers {

namespace {

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Empties a counter descriptor, so poll() waits again: one read takes the whole count of a
// timerfd or an eventfd; nothing to read is fine.
void drain(int fd) {
  std::uint64_t count = 0;
  [[maybe_unused]] const auto n = ::read(fd, &count, sizeof count);
}

}  // namespace

// steady_clock is CLOCK_MONOTONIC here, so its instants are the timer's absolute times.
DueTimer::DueTimer()
    : timer_fd_(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)),
      poke_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (timer_fd_ < 0 || poke_fd_ < 0) {
    const int error = errno;
    if (timer_fd_ >= 0) ::close(timer_fd_);
    if (poke_fd_ >= 0) ::close(poke_fd_);
    errno = error;
    fail("due timer");
  }
}

DueTimer::~DueTimer() {
  ::close(timer_fd_);
  ::close(poke_fd_);
}

void DueTimer::arm(std::optional<time_point> at) {
  itimerspec spec{};
  if (at) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at->time_since_epoch()).count();
    // A zero time disarms: an instant at or before the clock's origin is due at once anyway.
    const auto when = ns > 0 ? ns : 1;
    spec.it_value.tv_sec = static_cast<time_t>(when / 1'000'000'000);
    spec.it_value.tv_nsec = static_cast<long>(when % 1'000'000'000);
  }
  if (::timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &spec, nullptr) != 0) fail("due timer");
}

void DueTimer::poke() {
  const std::uint64_t one = 1;
  // Only a full counter refuses, and a full counter already wakes the sleeper.
  [[maybe_unused]] const auto written = ::write(poke_fd_, &one, sizeof one);
}

bool DueTimer::wait(std::optional<std::chrono::milliseconds> limit) {
  pollfd fds[2] = {{timer_fd_, POLLIN, 0}, {poke_fd_, POLLIN, 0}};
  const int timeout = limit ? static_cast<int>(limit->count()) : -1;
  int ready = 0;
  do {
    ready = ::poll(fds, 2, timeout);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) fail("due timer");
  // Only a descriptor that woke the poll has a count to empty: a tick costs one read.
  if (fds[0].revents != 0) drain(timer_fd_);
  if (fds[1].revents != 0) drain(poke_fd_);
  return ready > 0;
}

}  // namespace plivor::providers
