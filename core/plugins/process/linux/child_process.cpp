#include "core/plugins/process/child_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

extern char** environ;

namespace plivor::plugins::process {

namespace asio = boost::asio;

namespace {

std::string errno_text(int e) { return std::error_code(e, std::system_category()).message(); }

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd = std::exchange(o.fd, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int release() { return std::exchange(fd, -1); }
};

bool is_executable_file(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Bare names are searched in the child's PATH; an empty entry never means the working folder.
std::expected<std::string, std::string> resolve_program(const ProcessCommand& command) {
  if (command.program.empty()) return std::unexpected(std::string("program not found"));
  if (command.program.find('/') != std::string::npos) return command.program;
  const std::string path = command.env_value("PATH").value_or("");
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      std::string candidate = path.substr(start, end - start) + "/" + command.program;
      if (is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::unexpected(std::string("program not found"));
}

std::expected<Fd, int> open_null(int flags) {
  int fd = ::open("/dev/null", flags | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  return Fd(fd);
}

}  // namespace

std::optional<std::string> ProcessCommand::env_value(std::string_view name) const {
  for (auto it = env.rbegin(); it != env.rend(); ++it)
    if (it->first == name) return it->second;
  if (const char* v = std::getenv(std::string(name).c_str())) return std::string(v);
  return std::nullopt;
}

std::string ExitStatus::text() const {
  if (code) {
    auto u = static_cast<std::uint32_t>(*code);
    if (u & 0x80000000u) return fmt::format("exit code: 0x{:x}", u);
    return fmt::format("exit code: {}", *code);
  }
  return fmt::format("signal: {}", signal);
}

struct ChildProcess::State {
  explicit State(const asio::any_io_executor& ex) : exit_watch(ex) {}
  pid_t pid = -1;
  std::optional<ExitStatus> status;
  asio::posix::stream_descriptor exit_watch;  // pidfd: readable once the child has exited
  std::optional<asio::posix::stream_descriptor> in, out, err;

  bool reap(bool block) {
    if (status) return true;
    int st = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &st, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    if (r < 0) {
      status = ExitStatus{std::nullopt, 0};  // reaped elsewhere; nothing more to learn
      return true;
    }
    if (WIFEXITED(st)) status = ExitStatus{WEXITSTATUS(st), 0};
    else status = ExitStatus{std::nullopt, WIFSIGNALED(st) ? WTERMSIG(st) : 0};
    return true;
  }
};

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    ChildProcess old(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (!state_ || state_->pid <= 0) return;
  if (!state_->status) {
    kill_group();
    state_->reap(true);  // SIGKILL cannot be ignored: the wait is short
  }
}

int ChildProcess::pid() const { return state_->pid; }
std::optional<asio::posix::stream_descriptor> ChildProcess::take_stdin() { return std::exchange(state_->in, std::nullopt); }
std::optional<asio::posix::stream_descriptor> ChildProcess::take_stdout() { return std::exchange(state_->out, std::nullopt); }
std::optional<asio::posix::stream_descriptor> ChildProcess::take_stderr() { return std::exchange(state_->err, std::nullopt); }
bool ChildProcess::reaped() const { return state_->status.has_value(); }

void ChildProcess::kill_group() {
  if (state_->pid <= 0) return;
  ::kill(-state_->pid, SIGKILL);
  if (!state_->status) ::kill(state_->pid, SIGKILL);  // in case it left its group
}

std::optional<ExitStatus> ChildProcess::try_wait() {
  if (state_->reap(false)) return state_->status;
  return std::nullopt;
}

asio::awaitable<ExitStatus> ChildProcess::wait() {
  State* s = state_.get();
  while (!s->reap(false)) {
    if (s->exit_watch.is_open()) {
      auto [ec] = co_await s->exit_watch.async_wait(asio::posix::descriptor_base::wait_read,
                                                    asio::as_tuple(asio::use_awaitable));
      if (ec == asio::error::operation_aborted) throw std::system_error(ec);
      if (ec) s->reap(true);
    } else {
      s->reap(true);
    }
  }
  co_return *s->status;
}

std::expected<ChildProcess, std::string> ChildProcess::spawn(const asio::any_io_executor& ex,
                                                             const ProcessCommand& command) {
  auto program = resolve_program(command);
  if (!program) return std::unexpected(program.error());

  // Everything the child needs is built before fork: after it only async-signal-safe calls.
  std::vector<std::string> argv_s;
  argv_s.push_back(command.program);
  argv_s.insert(argv_s.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_s;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    std::string_view name = entry.substr(0, eq);
    bool replaced = false;
    for (const auto& [k, v] : command.env) replaced = replaced || k == name;
    if (!replaced) env_s.emplace_back(entry);
  }
  for (std::size_t i = 0; i < command.env.size(); ++i) {
    bool later = false;
    for (std::size_t j = i + 1; j < command.env.size(); ++j) later = later || command.env[j].first == command.env[i].first;
    if (!later) env_s.push_back(command.env[i].first + "=" + command.env[i].second);
  }
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string cwd = command.working_dir ? command.working_dir->string() : std::string();

  // Child ends of the three streams, and the parent's.
  Fd child_fd[3], parent_fd[3];
  const Stdio modes[3] = {command.stdin_mode, command.stdout_mode, command.stderr_mode};
  for (int i = 0; i < 3; ++i) {
    if (modes[i] == Stdio::pipe) {
      int p[2];
      if (::pipe2(p, O_CLOEXEC) != 0) return std::unexpected(errno_text(errno));
      child_fd[i] = Fd(i == 0 ? p[0] : p[1]);
      parent_fd[i] = Fd(i == 0 ? p[1] : p[0]);
    } else if (modes[i] == Stdio::null) {
      auto n = open_null(i == 0 ? O_RDONLY : O_WRONLY);
      if (!n) return std::unexpected(errno_text(n.error()));
      child_fd[i] = std::move(*n);
    }
  }
  int report[2];  // exec failures come back as an errno; success closes it through CLOEXEC
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(errno_text(errno));
  Fd report_read(report[0]), report_write(report[1]);

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(errno_text(errno));
  if (pid == 0) {
    auto fail = [&](int e) {
      [[maybe_unused]] auto n = ::write(report_write.fd, &e, sizeof e);
      ::_exit(127);
    };
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
    if (::getppid() != parent) ::_exit(127);  // the host died before the signal was armed
    if (::setpgid(0, 0) != 0) fail(errno);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    for (int i = 0; i < 3; ++i) {
      if (child_fd[i].fd >= 0) {
        if (child_fd[i].fd == i) {
          int flags = ::fcntl(i, F_GETFD);
          ::fcntl(i, F_SETFD, flags & ~FD_CLOEXEC);
        } else if (::dup2(child_fd[i].fd, i) < 0) {
          fail(errno);
        }
      }
    }
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) fail(errno);
    ::execve(program->c_str(), argv.data(), envp.data());
    fail(errno);
  }

  ::setpgid(pid, pid);  // also from here, so the group exists before anyone signals it
  report_write.reset();
  for (auto& fd : child_fd) fd.reset();
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(report_read.fd, &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(errno_text(child_errno));
  }

  auto state = std::make_unique<State>(ex);
  state->pid = pid;
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    state->exit_watch.assign(pidfd);
  }
  auto wrap = [&](Fd& fd, std::optional<asio::posix::stream_descriptor>& slot) {
    if (fd.fd < 0) return;
    slot.emplace(ex, fd.release());
    slot->non_blocking(true);
  };
  wrap(parent_fd[0], state->in);
  wrap(parent_fd[1], state->out);
  wrap(parent_fd[2], state->err);
  return ChildProcess(std::move(state));
}

}  // namespace plivor::plugins::process
