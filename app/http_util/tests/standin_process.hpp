// A loopback stand-in server for a test: `python3 <script> <args>` with its standard input and
// output on pipes. Its first line ("ready ...") is read at the start; the server ends with this
// object (its standard input closes, then SIGTERM), and also when the test process dies.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace plivor::app::http_util::testing {

class StandInProcess {
 public:
  // `wait_ms` bounds the wait for the first line (a stand-in may make its files first).
  StandInProcess(std::vector<std::string> args, int wait_ms) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    args.insert(args.begin(), "python3");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    if (rc != 0) {
      ::close(out[0]);
      throw std::runtime_error("cannot start the stand-in");
    }
    first_line_ = read_line(out[0], wait_ms);
    ::close(out[0]);
  }
  ~StandInProcess() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  StandInProcess(const StandInProcess&) = delete;
  StandInProcess& operator=(const StandInProcess&) = delete;

  const std::string& first_line() const { return first_line_; }

 private:
  static std::string read_line(int fd, int wait_ms) {
    std::string line;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, wait_ms) <= 0) return line;
      char c;
      const ssize_t n = ::read(fd, &c, 1);
      if (n <= 0 || c == '\n') return line;
      line += c;
    }
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  std::string first_line_;
};

}  // namespace plivor::app::http_util::testing
