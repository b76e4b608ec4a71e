// What the host and plivor-reaper say to each other over the reaper's control socket (fd 3 in
// the reaper, a SOCK_SEQPACKET pair, so every message arrives whole).
//
// The reaper is started as:
//   plivor-reaper <host pid> <working folder or ""> <program path> <argv0> [args...]
// with the program's environment and standard streams. It reports `started` with the program's
// pid, or `spawn_failed` with the errno of its exec, or `reaper_failed` when it cannot arm its
// parent-death signal; later `exited` with the program's raw wait status, once the program and
// everything it started are gone. The host sends `kill_request` to
// end the whole tree now; the end of the socket (the host released the child, or died) and the
// reaper's parent-death signal do the same.
#pragma once

#include <cstdint>

#include <sys/resource.h>

namespace plivor::plugins::process::reaper {

enum class Report : std::int32_t {
  started = 1,        // value: the program's pid
  spawn_failed = 2,   // value: errno of starting the program
  reaper_failed = 3,  // value: errno of setting the reaper itself up
  exited = 4,         // value: the program's raw wait status
};

struct Message {
  Report kind;
  std::int32_t value;
};

inline constexpr int control_fd = 3;
inline constexpr char kill_request = 'K';
inline constexpr const char* program_name = "plivor-reaper";
// Set to the host's pid in the program's environment: what a reaper that died leaves behind is
// told apart by it from the host's other children (the host is a child subreaper too).
inline constexpr const char* tree_mark = "PLIVOR_REAPED_FOR";
// The mark a process of the tree cannot drop (an exec with an environment of its own drops the
// one above): the reaper lowers the hard limit on message-queue bytes by one below the host's, a
// change nobody notices and that only privilege can undo. What the host launches otherwise
// (shortcuts, the web process) keeps the host's limit.
inline constexpr auto limit_mark_resource = RLIMIT_MSGQUEUE;

}  // namespace plivor::plugins::process::reaper
