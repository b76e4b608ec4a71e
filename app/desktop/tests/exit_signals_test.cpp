#include "app/desktop/exit_signals.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace plivor::app::desktop {
namespace {

using namespace std::chrono_literals;

// The signal lands on a thread that is not the waiter's (as on one a library started before
// main), while the waiter itself has it blocked: the waiter still sees it and the process lives.
TEST(ExitSignals, ASignalOnAnotherThreadReachesTheWaiter) {
  catch_exit_signals();
  ASSERT_GE(exit_signal_fd(), 0);
  EXPECT_FALSE(exit_signal_caught());
  EXPECT_FALSE(wait_for_exit_signal(20ms));

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  std::atomic<bool> ready = false;
  std::atomic<bool> done = false;
  std::thread other([&] {
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    ready = true;
    while (!done) std::this_thread::sleep_for(1ms);
  });
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  while (!ready) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(pthread_kill(other.native_handle(), SIGTERM), 0);

  const bool seen = wait_for_exit_signal(4s);  // a hang guard, not a measure
  done = true;
  other.join();
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(exit_signal_caught());
  // It stays seen: a later wait returns at once, and installing again keeps it.
  catch_exit_signals();
  EXPECT_TRUE(wait_for_exit_signal(4s));
}

}  // namespace
}  // namespace plivor::app::desktop
