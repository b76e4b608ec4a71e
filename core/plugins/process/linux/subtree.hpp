// Killing what a reaper of ours can no longer kill: a reaper that was stopped, or killed by a
// process of its own tree. The host is a child subreaper, so the orphans of a dead reaper become
// the host's children; they are told apart from the host's other children by the tree mark in
// their environment or by the limit mark, which an exec with an environment of its own keeps.
//
// A tree is walked from a child of this process down, each process stopped before its children
// are read: stopped, it forks no more, cannot end on its own, and keeps its pid, so no signal
// reaches a stranger that reused one. Then all are killed, and reaped here as they become ours.
//
// Threads: called on the spawner thread only (it reaps, and the reapers are its children).
#pragma once

#include <chrono>
#include <span>

#include <sys/types.h>

namespace plivor::plugins::process::detail {

using Deadline = std::chrono::steady_clock::time_point;

// Kills `child` (a child of this process) and everything below it, reaping each.
void kill_child_tree(pid_t child, Deadline deadline);

// Kills the trees of this process's children that carry a mark of this host's trees, and reaps
// `programs` (the programs of reapers that ended) when they are children of ours; `spared` are
// live reapers.
void kill_escaped_children(std::span<const pid_t> programs, std::span<const pid_t> spared, Deadline deadline);

}  // namespace plivor::plugins::process::detail
