// One child process with its standard streams: the program, its arguments, its working folder
// and additions to the host's environment (nothing is removed). Every child runs in a process
// group of its own under a reaper of ours (plivor-reaper, a child subreaper), so nothing it
// starts outlives it: not a child that calls setsid(), not a double fork. The reaper kills the
// whole tree when the program exits, when kill_group() asks, when the handle is released
// unreaped, and when the host dies (it is started from a thread that lives as long as the
// process, so its parent-death signal fires only then). A reaper that is stopped or killed by a
// process of its own tree cannot do this: the host process is a child subreaper too, takes in
// what such a reaper leaves and kills it (see linux/subtree.hpp).
//
// The reaper is found as PLIVOR_REAPER when that is set, else as plivor-reaper beside the
// running executable.
//
// Threads: a ChildProcess is used by one task at a time. spawn() and wait() resume on the
// awaiting coroutine's executor and never block a scheduler thread; wait() ends with
// operation_aborted when the await is cancelled.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

namespace plivor::plugins::process {

enum class Stdio { inherit, null, pipe };

struct ProcessCommand {
  std::string program;  // a bare name is looked up in the child's PATH (empty entries skipped)
  std::vector<std::string> args;
  std::optional<std::filesystem::path> working_dir;
  std::vector<std::pair<std::string, std::string>> env;  // set on top of the host's environment
  Stdio stdin_mode = Stdio::pipe;
  Stdio stdout_mode = Stdio::pipe;
  Stdio stderr_mode = Stdio::pipe;

  // The value the child sees for `name`: an addition, else the host's own.
  std::optional<std::string> env_value(std::string_view name) const;
};

// How a child ended: an exit code, or the signal that killed it.
struct ExitStatus {
  std::optional<int> code;
  int signal = 0;
  bool success() const { return code && *code == 0; }
  // "exit code: 2", "signal: 9" (codes with bit 31 set as "exit code: 0xc0000005").
  std::string text() const;
};

class ChildProcess {
 public:
  // The error is the system's text ("No such file or directory", "program not found"). The
  // pipes are bound to the awaiting coroutine's executor.
  static boost::asio::awaitable<std::expected<ChildProcess, std::string>> spawn(const ProcessCommand& command);

  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ~ChildProcess();  // kills the whole tree when still unreaped; the reaping happens elsewhere

  // The program's pid (the leader of its process group).
  int pid() const;
  std::optional<boost::asio::posix::stream_descriptor> take_stdin();
  std::optional<boost::asio::posix::stream_descriptor> take_stdout();
  std::optional<boost::asio::posix::stream_descriptor> take_stderr();

  // Waits until the program and everything it started have ended; after that it returns the
  // same status at once.
  boost::asio::awaitable<ExitStatus> wait();
  // The status when the program's tree has ended, else nothing.
  std::optional<ExitStatus> try_wait();
  bool reaped() const;

  // SIGKILL to the program's process group and to everything else in its tree; harmless once
  // it has ended.
  void kill_group();
  // For a reaper that does not answer kill_group() (stopped, say): the reaper and the whole tree
  // are killed from the host; wait() then ends with the program killed. Harmless once ended.
  void kill_tree_now();

 private:
  struct State;
  explicit ChildProcess(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// SIGKILL to the process group of every child still alive; one system call per group, no lock,
// no wait: the last act of a process that ends without clean-up.
void kill_live_process_groups() noexcept;

}  // namespace plivor::plugins::process
