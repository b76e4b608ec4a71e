// The one thread that starts every child of the process layer and reaps the reapers it started.
// A parent-death signal follows the thread that started the child, not the process, so that
// thread must live as long as the process: this one starts on first use and ends only at exit,
// and its end (with the process) is what tells every reaper to kill its tree.
//
// Threads: submit() and reap_later() may be called from any thread; jobs run one at a time on
// the spawner thread, never on a scheduler thread.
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
  // Reaps `pid`, a child of this process that is about to exit, once it has; `pidfd` (owned
  // from now on, or -1) tells when.
  void reap_later(pid_t pid, int pidfd);

  ~Spawner();
  Spawner(const Spawner&) = delete;
  Spawner& operator=(const Spawner&) = delete;

 private:
  Spawner();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plivor::plugins::process::detail
