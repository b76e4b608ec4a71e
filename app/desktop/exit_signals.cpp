#include "app/desktop/exit_signals.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace plivor::app::desktop {

namespace {

// Lock-free atomics: safe in a handler, and seen by a waiter on another thread.
std::atomic<bool> caught{false};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
// The pipe's ends; written once before the first handler is installed, read by the handler.
std::atomic<int> read_end{-1};
std::atomic<int> write_end{-1};

void hold_exit_request(int) {
  const int saved = errno;
  caught = true;
  // One byte is enough: the read end is never drained, so it stays readable. A full pipe (many
  // signals) needs nothing more.
  const char byte = 1;
  if (const int fd = write_end.load(std::memory_order_relaxed); fd >= 0) (void)!::write(fd, &byte, 1);
  errno = saved;
}

void open_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;  // the flag alone still works
  read_end = ends[0];
  write_end = ends[1];
}

}  // namespace

void catch_exit_signals() {
  static std::once_flag pipe_once;
  std::call_once(pipe_once, open_pipe);
  struct sigaction action {};
  action.sa_handler = hold_exit_request;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A caller that blocked them earlier would never see the handler run on this thread.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
}

bool exit_signal_caught() { return caught.load(); }

int exit_signal_fd() { return read_end.load(); }

bool wait_for_exit_signal(std::chrono::milliseconds timeout) {
  if (exit_signal_caught()) return true;
  const int fd = exit_signal_fd();
  if (fd < 0) {
    ::usleep(static_cast<useconds_t>(timeout.count()) * 1000);
    return exit_signal_caught();
  }
  pollfd in{fd, POLLIN, 0};
  (void)::poll(&in, 1, static_cast<int>(timeout.count()));
  return exit_signal_caught();
}

}  // namespace plivor::app::desktop
