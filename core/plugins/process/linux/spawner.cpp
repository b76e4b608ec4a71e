#include "core/plugins/process/linux/spawner.hpp"

#include <cerrno>
#include <csignal>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plivor::plugins::process::detail {

namespace {

constexpr int reap_poll_ms = 1000;  // a reaper without a pidfd is looked at this often

void reap_now(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

struct Spawner::Impl {
  struct Pending {
    pid_t pid;
    int pidfd;
  };

  std::mutex mutex;
  std::deque<std::move_only_function<void()>> jobs;
  std::vector<Pending> reaps;
  bool stopping = false;
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::thread thread;

  void notify() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake, &one, sizeof one);
  }

  void run() {
    // Signals belong to the program's own threads; a reaper started from here gets an empty
    // mask of its own.
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) {
      std::vector<pollfd> fds{{wake, POLLIN, 0}};
      std::vector<Pending> watched;
      {
        std::lock_guard lock(mutex);
        if (stopping && jobs.empty()) break;
        watched = reaps;
      }
      bool unwatched = false;
      for (const auto& r : watched) {
        if (r.pidfd >= 0) fds.push_back({r.pidfd, POLLIN, 0});
        else unwatched = true;
      }
      ::poll(fds.data(), fds.size(), unwatched ? reap_poll_ms : -1);
      std::uint64_t count;
      [[maybe_unused]] auto n = ::read(wake, &count, sizeof count);
      reap_finished();
      for (;;) {
        std::move_only_function<void()> job;
        {
          std::lock_guard lock(mutex);
          if (jobs.empty()) break;
          job = std::move(jobs.front());
          jobs.pop_front();
        }
        job();
      }
    }
  }

  void reap_finished() {
    std::lock_guard lock(mutex);
    for (std::size_t i = 0; i < reaps.size();) {
      int status = 0;
      const pid_t r = ::waitpid(reaps[i].pid, &status, WNOHANG);
      if (r == 0) {
        ++i;
        continue;
      }
      if (reaps[i].pidfd >= 0) ::close(reaps[i].pidfd);
      reaps[i] = reaps.back();
      reaps.pop_back();
    }
  }
};

Spawner::Spawner() : impl_(std::make_unique<Impl>()) {
  impl_->thread = std::thread([this] { impl_->run(); });
}

// At exit: the reapers see the thread (and soon the process) end and kill their trees; the ones
// still to be reaped are waited for here, which is short since they are already on their way.
Spawner::~Spawner() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->notify();
  impl_->thread.join();
  for (auto& r : impl_->reaps) {
    reap_now(r.pid);
    if (r.pidfd >= 0) ::close(r.pidfd);
  }
  ::close(impl_->wake);
}

Spawner& Spawner::instance() {
  static Spawner spawner;
  return spawner;
}

void Spawner::submit(std::move_only_function<void()> job) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->jobs.push_back(std::move(job));
  }
  impl_->notify();
}

void Spawner::reap_later(pid_t pid, int pidfd) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->reaps.push_back({pid, pidfd});
  }
  impl_->notify();
}

}  // namespace plivor::plugins::process::detail
