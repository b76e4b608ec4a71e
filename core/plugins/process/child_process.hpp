// One child process with its standard streams: the program, its arguments, its working folder
// and additions to the host's environment (nothing is removed). Every child runs in a process
// group of its own, dies with the host thread that started it (parent-death signal), and is
// killed with its whole group when its handle is released before it was reaped.
//
// Threads: a ChildProcess is used by one task at a time. wait() resumes on the awaiting
// coroutine's executor and ends with operation_aborted when the await is cancelled.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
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
  // The error is the system's text ("No such file or directory", "program not found").
  static std::expected<ChildProcess, std::string> spawn(const boost::asio::any_io_executor& ex,
                                                        const ProcessCommand& command);

  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ~ChildProcess();  // kills the group and reaps when still unreaped

  int pid() const;
  std::optional<boost::asio::posix::stream_descriptor> take_stdin();
  std::optional<boost::asio::posix::stream_descriptor> take_stdout();
  std::optional<boost::asio::posix::stream_descriptor> take_stderr();

  // Waits for the exit and reaps the child; after that it returns the same status at once.
  boost::asio::awaitable<ExitStatus> wait();
  // The status when the child has exited (reaping it), else nothing.
  std::optional<ExitStatus> try_wait();
  bool reaped() const;

  // SIGKILL to the whole process group; harmless once everything in it has ended.
  void kill_group();

 private:
  struct State;
  explicit ChildProcess(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace plivor::plugins::process
