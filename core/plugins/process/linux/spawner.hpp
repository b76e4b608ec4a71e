// The one thread that starts every child of the process layer and reaps the reapers it started.
// A parent-death signal follows the thread that started the child, not the process, so that
// thread must live as long as the process: this one starts on first use and ends only at exit,
// and its end (with the process) is what tells every reaper to kill its tree.
//
// It makes the process a child subreaper, so what a reaper leaves when it is killed comes here
// and is killed with the reaper's tree mark as its sign. Every wait on a reaper has a deadline:
// one that is let go of and has not ended within 2 s (stopped, say) is killed with its tree.
//
// Threads: every member may be called from any thread; jobs run one at a time on the spawner
// thread, never on a scheduler thread.
#pragma once

#include <functional>
#include <memory>

#include <sys/types.h>

namespace plivor::plugins::process::detail {

class Spawner {
 public:
  static Spawner& instance();

  // Runs `job` on the spawner thread.
  void submit(std::move_only_function<void()> job);
  // From a job: watches `reaper`, started by that job, until it has ended and is reaped;
  // `pidfd` (owned from now on, or -1) tells when; `program` is the pid it started.
  void watch(pid_t reaper, int pidfd, pid_t program);
  // The host let go of `reaper`: it must end within 2 s, or it is killed with its tree.
  void release(pid_t reaper);
  // Kills `reaper` and its tree now: it does not answer.
  void kill_now(pid_t reaper);

  ~Spawner();
  Spawner(const Spawner&) = delete;
  Spawner& operator=(const Spawner&) = delete;

 private:
  Spawner();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plivor::plugins::process::detail
