#include "core/plugins/process/linux/spawner.hpp"

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/plugins/process/linux/subtree.hpp"

namespace plivor::plugins::process::detail {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int reap_poll_ms = 1000;                     // a reaper without a pidfd is looked at this often
constexpr auto release_grace = std::chrono::seconds(2);  // a released reaper ends well before
constexpr auto kill_budget = std::chrono::seconds(2);    // one tree's kill, however it resists

}  // namespace

struct Spawner::Impl {
  struct Watched {
    pid_t pid;
    int pidfd;
    pid_t program;
    std::optional<Clock::time_point> deadline;
  };

  std::mutex mutex;
  std::deque<std::move_only_function<void()>> jobs;
  std::vector<Watched> watched;
  bool stopping = false;
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::thread thread;

  void notify() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake, &one, sizeof one);
  }

  void set_deadline(pid_t reaper, Clock::time_point when) {
    {
      std::lock_guard lock(mutex);
      for (auto& w : watched)
        if (w.pid == reaper && (!w.deadline || *w.deadline > when)) w.deadline = when;
    }
    notify();
  }

  void run() {
    // Signals belong to the program's own threads; a reaper started from here gets an empty
    // mask of its own.
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) {
      std::vector<pollfd> fds{{wake, POLLIN, 0}};
      int timeout = -1;
      {
        std::lock_guard lock(mutex);
        if (stopping && jobs.empty()) break;
        const auto now = Clock::now();
        for (const auto& w : watched) {
          if (w.pidfd >= 0) fds.push_back({w.pidfd, POLLIN, 0});
          else timeout = timeout < 0 ? reap_poll_ms : std::min(timeout, reap_poll_ms);
          if (w.deadline) {
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(*w.deadline - now, Clock::duration::zero()));
            const int left = static_cast<int>(std::min<std::int64_t>(ms.count(), reap_poll_ms));
            timeout = timeout < 0 ? left : std::min(timeout, left);
          }
        }
      }
      ::poll(fds.data(), fds.size(), timeout);
      std::uint64_t count;
      [[maybe_unused]] auto n = ::read(wake, &count, sizeof count);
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
      reap_finished(false);
    }
  }

  // Reaps the reapers that ended, kills those past their deadline (or all, at exit), and then
  // whatever a reaper that did not end in order left with us.
  void reap_finished(bool all) {
    std::vector<Watched> current;
    {
      std::lock_guard lock(mutex);
      current = watched;
    }
    const auto now = Clock::now();
    std::vector<pid_t> ended, programs;
    bool escaped = false;
    for (const auto& w : current) {
      int status = 0;
      pid_t r = ::waitpid(w.pid, &status, WNOHANG);
      if (r == 0 && (all || (w.deadline && *w.deadline <= now))) {
        // Its program went with its tree (and is reaped, so its pid is no longer ours to use).
        kill_child_tree(w.pid, Clock::now() + kill_budget);
        escaped = true;
        if (::waitpid(w.pid, &status, WNOHANG) != 0) ended.push_back(w.pid);
        continue;  // when it could not even die now, it is looked at again later
      }
      if (r == 0) continue;
      ended.push_back(w.pid);
      // A reaper that was killed did not kill its tree; its orphans are ours now, its program
      // among them (and pinned as our child until reaped here).
      if (r < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        escaped = true;
        programs.push_back(w.program);
      }
    }
    if (ended.empty() && !escaped) return;
    std::vector<pid_t> spared;
    {
      std::lock_guard lock(mutex);
      std::erase_if(watched, [&](const Watched& w) {
        if (std::find(ended.begin(), ended.end(), w.pid) == ended.end()) return false;
        if (w.pidfd >= 0) ::close(w.pidfd);
        return true;
      });
      for (const auto& w : watched) spared.push_back(w.pid);
    }
    if (escaped) kill_escaped_children(programs, spared, Clock::now() + kill_budget);
  }
};

Spawner::Spawner() : impl_(std::make_unique<Impl>()) {
  // Orphans of a plugin's tree whose reaper was killed come to this process rather than to
  // init, where they would outlive the plugin.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // A write to a child that died meanwhile fails with EPIPE rather than ending this process.
  // Children start with every signal at its default.
  struct sigaction pipe_action{};
  if (::sigaction(SIGPIPE, nullptr, &pipe_action) == 0 && pipe_action.sa_handler == SIG_DFL) ::signal(SIGPIPE, SIG_IGN);
  impl_->thread = std::thread([this] { impl_->run(); });
}

// At exit: the reapers see the thread (and soon the process) end and kill their trees; they are
// given a moment for it, and whatever is left then is killed from here.
Spawner::~Spawner() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->notify();
  impl_->thread.join();
  const auto deadline = Clock::now() + release_grace;
  while (Clock::now() < deadline) {
    impl_->reap_finished(false);
    if (impl_->watched.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  impl_->reap_finished(true);
  // The subreaper of last resort: whatever of a plugin's tree came here and is still alive.
  kill_escaped_children({}, {}, Clock::now() + kill_budget);
  for (auto& w : impl_->watched)
    if (w.pidfd >= 0) ::close(w.pidfd);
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

void Spawner::watch(pid_t reaper, int pidfd, pid_t program) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->watched.push_back({reaper, pidfd, program, std::nullopt});
  }
  impl_->notify();
}

void Spawner::release(pid_t reaper) { impl_->set_deadline(reaper, Clock::now() + release_grace); }

void Spawner::kill_now(pid_t reaper) { impl_->set_deadline(reaper, Clock::now()); }

}  // namespace plivor::plugins::process::detail
