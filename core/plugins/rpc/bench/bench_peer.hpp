// What the round-trip benchmarks share: a peer process on a pair of pipes, and the pin to one
// CPU that makes both sides of a round trip take turns on it.
#pragma once

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plivor::plugins::bench {

struct Peer {
  pid_t pid = -1;
  int to_peer = -1;    // the peer's stdin
  int from_peer = -1;  // the peer's stdout
};

// Forks a peer whose stdin and stdout are the pipes; `run` is its whole life (it execs or exits).
template <class F>
Peer start_peer(F run) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::exit(2);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    // A peer that does not exec must not hold the host's ends: it would never see the end.
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    run();
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  return Peer{pid, in[1], out[0]};
}

inline void stop_peer(Peer& peer) {
  if (peer.to_peer >= 0) ::close(peer.to_peer);
  if (peer.from_peer >= 0) ::close(peer.from_peer);
  ::waitpid(peer.pid, nullptr, 0);
}

// Both sides of every round trip share one CPU, so the figure is the work done, not overlap.
inline void pin_to_one_cpu() {
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ::sched_setaffinity(0, sizeof one, &one);
    std::printf("pinned to CPU %d\n", cpu);
    return;
  }
}

}  // namespace plivor::plugins::bench
