#include "core/plugins/process/child_process.hpp"

#include <array>
#include <chrono>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/append.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "core/environment/own_variables.hpp"
#include "core/plugins/process/linux/reaper_protocol.hpp"
#include "core/plugins/process/linux/spawner.hpp"
#include "core/plugins/process/linux/subtree.hpp"

namespace plivor::plugins::process {

namespace asio = boost::asio;

namespace {

constexpr int reaper_answer_ms = 10000;  // the reaper reports the program's start well before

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

std::expected<std::string, std::string> find_reaper() {
  if (const char* set = std::getenv("PLIVOR_REAPER"); set && *set) return std::string(set);
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    std::string path(exe, static_cast<std::size_t>(n));
    path = path.substr(0, path.rfind('/') + 1) + reaper::program_name;
    if (is_executable_file(path)) return path;
  }
  return std::unexpected(std::string("the process reaper ") + reaper::program_name +
                         " was not found beside the program (set PLIVOR_REAPER to its path)");
}

std::expected<Fd, int> open_null(int flags) {
  int fd = ::open("/dev/null", flags | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  return Fd(fd);
}

// Everything one start of the reaper needs, built before it on the calling task.
struct Launch {
  std::string reaper;
  std::vector<std::string> argv_s, env_s;
  std::vector<char*> argv, envp;
  Fd child_fd[3], parent_fd[3];
  Fd control_parent, control_child;
};

std::expected<Launch, std::string> prepare_launch(const ProcessCommand& command) {
  auto program = resolve_program(command);
  if (!program) return std::unexpected(program.error());
  auto reaper_path = find_reaper();
  if (!reaper_path) return std::unexpected(reaper_path.error());
  Launch l;
  l.reaper = *reaper_path;
  // The host's pid lets the reaper tell, once its parent-death signal is armed, whether the
  // host died before that.
  l.argv_s = {l.reaper, std::to_string(::getpid()), command.working_dir ? command.working_dir->string() : std::string(), *program,
              command.program};
  l.argv_s.insert(l.argv_s.end(), command.args.begin(), command.args.end());
  for (auto& a : l.argv_s) l.argv.push_back(a.data());
  l.argv.push_back(nullptr);

  for (const std::string& inherited : environment::for_children()) {
    std::string_view entry(inherited);
    std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [k, v] : command.env) replaced = replaced || k == name;
    if (!replaced) l.env_s.emplace_back(entry);
  }
  for (std::size_t i = 0; i < command.env.size(); ++i) {
    bool later = false;
    for (std::size_t j = i + 1; j < command.env.size(); ++j) later = later || command.env[j].first == command.env[i].first;
    if (!later) l.env_s.push_back(command.env[i].first + "=" + command.env[i].second);
  }
  for (auto& e : l.env_s) l.envp.push_back(e.data());
  l.envp.push_back(nullptr);

  const Stdio modes[3] = {command.stdin_mode, command.stdout_mode, command.stderr_mode};
  for (int i = 0; i < 3; ++i) {
    if (modes[i] == Stdio::pipe) {
      int p[2];
      if (::pipe2(p, O_CLOEXEC) != 0) return std::unexpected(errno_text(errno));
      l.child_fd[i] = Fd(i == 0 ? p[0] : p[1]);
      l.parent_fd[i] = Fd(i == 0 ? p[1] : p[0]);
    } else if (modes[i] == Stdio::null) {
      auto n = open_null(i == 0 ? O_RDONLY : O_WRONLY);
      if (!n) return std::unexpected(errno_text(n.error()));
      l.child_fd[i] = std::move(*n);
    }
  }
  int control[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, control) != 0) return std::unexpected(errno_text(errno));
  l.control_parent = Fd(control[0]);
  l.control_child = Fd(control[1]);
  // What the reaper gets is lifted above the numbers it lands on, so placing one never
  // overwrites another still to be placed (a host started with a standard stream closed hands
  // those numbers out).
  for (Fd* fd : {&l.child_fd[0], &l.child_fd[1], &l.child_fd[2], &l.control_child}) {
    if (fd->fd < 0 || fd->fd > reaper::control_fd) continue;
    const int lifted = ::fcntl(fd->fd, F_DUPFD_CLOEXEC, reaper::control_fd + 1);
    if (lifted < 0) return std::unexpected(errno_text(errno));
    *fd = Fd(lifted);
  }
  return l;
}

// Starts the reaper with posix_spawn, which shares this process's memory with the child until
// its exec instead of copying it: no page tables copied, nothing made copy-on-write under the
// threads that keep running. The child runs no handler of ours (all signals stay blocked until
// every disposition is reset) and starts the reaper with an empty mask and default
// dispositions. The reaper arms its own parent-death signal. Returns 0 or the errno.
int start_reaper(Launch& l, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (const int e = ::posix_spawn_file_actions_init(&actions); e != 0) return e;
  if (const int e = ::posix_spawnattr_init(&attr); e != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return e;
  }
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  int e = ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (e == 0) e = ::posix_spawnattr_setsigmask(&attr, &none);
  if (e == 0) e = ::posix_spawnattr_setsigdefault(&attr, &all);
  for (int i = 0; i < 3 && e == 0; ++i)
    if (l.child_fd[i].fd >= 0) e = ::posix_spawn_file_actions_adddup2(&actions, l.child_fd[i].fd, i);
  if (e == 0) e = ::posix_spawn_file_actions_adddup2(&actions, l.control_child.fd, reaper::control_fd);
  if (e == 0) e = ::posix_spawn(&pid, l.reaper.c_str(), &actions, &attr, l.argv.data(), l.envp.data());
  ::posix_spawnattr_destroy(&attr);
  ::posix_spawn_file_actions_destroy(&actions);
  return e;
}

// The first answer of a freshly started reaper.
std::expected<reaper::Message, std::string> first_report(int control) {
  pollfd p{control, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, reaper_answer_ms);
  } while (ready < 0 && errno == EINTR);
  reaper::Message m{};
  if (ready > 0 && ::recv(control, &m, sizeof m, MSG_DONTWAIT) == static_cast<ssize_t>(sizeof m)) return m;
  return std::unexpected(std::string("the process reaper did not start the program"));
}

// The process groups of the children still alive, for a last kill that cannot wait (exit
// watchdog): a fixed table of slots, so neither registering nor killing takes a lock.
constexpr std::size_t live_group_slots = 4096;
std::array<std::atomic<pid_t>, live_group_slots> live_groups{};

void add_live_group(pid_t group) {
  for (auto& slot : live_groups) {
    pid_t free = 0;
    if (slot.compare_exchange_strong(free, group)) return;
  }
}

void remove_live_group(pid_t group) {
  if (group <= 0) return;
  for (auto& slot : live_groups) {
    pid_t expected = group;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

}  // namespace

void kill_live_process_groups() noexcept {
  for (auto& slot : live_groups) {
    const pid_t group = slot.load();
    if (group > 0) ::kill(-group, SIGKILL);
  }
}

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
  explicit State(const asio::any_io_executor& ex) : control(ex) {}
  pid_t reaper = -1;
  pid_t pid = -1;
  std::optional<ExitStatus> status;
  asio::posix::stream_descriptor control;  // the reaper's socket: readable with its report
  std::optional<asio::posix::stream_descriptor> in, out, err;

  // Reads the reaper's exit report without waiting; true once the status is known.
  bool poll_report() {
    if (status) return true;
    reaper::Message m{};
    const ssize_t n = ::recv(control.native_handle(), &m, sizeof m, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    if (n == static_cast<ssize_t>(sizeof m) && m.kind == reaper::Report::exited && m.value >= 0) {
      const int st = m.value;
      if (WIFEXITED(st)) status = ExitStatus{WEXITSTATUS(st), 0};
      else status = ExitStatus{std::nullopt, WIFSIGNALED(st) ? WTERMSIG(st) : 0};
    } else {
      status = ExitStatus{std::nullopt, SIGKILL};  // the reaper itself was killed
    }
    remove_live_group(pid);
    release_reaper();
    return true;
  }

  // The reaper exits right after its report (or at once without its socket): reaped off the
  // scheduler, by the spawner thread, which kills it with its tree when it does not end.
  void release_reaper() {
    if (reaper <= 0) return;
    boost::system::error_code ignored;
    control.close(ignored);
    detail::Spawner::instance().release(std::exchange(reaper, -1));
  }

  void request_kill() {
    const char k = reaper::kill_request;
    ::send(control.native_handle(), &k, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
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
  if (!state_ || state_->reaper <= 0) return;
  if (!state_->status) state_->request_kill();
  remove_live_group(state_->pid);
  state_->release_reaper();  // without its socket the reaper kills whatever is left and exits
}

int ChildProcess::pid() const { return state_->pid; }
std::optional<asio::posix::stream_descriptor> ChildProcess::take_stdin() { return std::exchange(state_->in, std::nullopt); }
std::optional<asio::posix::stream_descriptor> ChildProcess::take_stdout() { return std::exchange(state_->out, std::nullopt); }
std::optional<asio::posix::stream_descriptor> ChildProcess::take_stderr() { return std::exchange(state_->err, std::nullopt); }
bool ChildProcess::reaped() const { return state_->status.has_value(); }

void ChildProcess::kill_group() {
  if (state_->pid <= 0 || state_->status) return;
  // The reaper signals the group while the program is still unreaped (so its pid still names
  // the group), then everything that left it.
  state_->request_kill();
}

void ChildProcess::kill_tree_now() {
  if (state_->reaper <= 0 || state_->status) return;
  detail::Spawner::instance().kill_now(state_->reaper);
}

std::optional<ExitStatus> ChildProcess::try_wait() {
  if (state_->poll_report()) return state_->status;
  return std::nullopt;
}

asio::awaitable<ExitStatus> ChildProcess::wait() {
  State* s = state_.get();
  while (!s->poll_report()) {
    auto [ec] = co_await s->control.async_wait(asio::posix::descriptor_base::wait_read, asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::operation_aborted) throw std::system_error(ec);
  }
  co_return *s->status;
}

asio::awaitable<std::expected<ChildProcess, std::string>> ChildProcess::spawn(const ProcessCommand& command) {
  auto ex = co_await asio::this_coro::executor;
  auto prepared = prepare_launch(command);
  if (!prepared) co_return std::unexpected(prepared.error());
  // Shared with the job: it must stay valid even if this coroutine is destroyed meanwhile.
  auto launch = std::make_shared<Launch>(std::move(*prepared));

  struct Started {
    pid_t reaper = -1;
    pid_t pid = -1;
  };
  using Result = std::expected<Started, std::string>;
  // The reaper's start and its first answer happen on the spawner thread.
  Result started = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Result)>(
      [&](auto handler) {
        auto work = asio::prefer(ex, asio::execution::outstanding_work.tracked);
        detail::Spawner::instance().submit(
            [l = launch, work, handler = asio::any_completion_handler<void(Result)>(std::move(handler))]() mutable {
              Result r;
              pid_t pid = -1;
              if (const int e = start_reaper(*l, pid); e != 0) {
                r = std::unexpected("cannot start the process reaper " + l->reaper + ": " + errno_text(e));
              } else {
                const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
                if (pidfd >= 0) ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
                l->control_child.reset();
                for (auto& fd : l->child_fd) fd.reset();
                auto m = first_report(l->control_parent.fd);
                if (m && m->kind == reaper::Report::started) {
                  r = Started{pid, static_cast<pid_t>(m->value)};
                  detail::Spawner::instance().watch(pid, pidfd, static_cast<pid_t>(m->value));
                } else {
                  if (!m) r = std::unexpected(m.error());
                  else if (m->kind == reaper::Report::reaper_failed)
                    r = std::unexpected("cannot start the process reaper " + l->reaper + ": " + errno_text(m->value));
                  else r = std::unexpected(errno_text(m->value));
                  // Whatever it started goes with it, also when it is too stopped to say so.
                  detail::kill_child_tree(pid, std::chrono::steady_clock::now() + std::chrono::seconds(2));
                  if (pidfd >= 0) ::close(pidfd);
                }
              }
              asio::post(work, asio::append(std::move(handler), std::move(r)));
            });
      },
      asio::use_awaitable);
  if (!started) co_return std::unexpected(started.error());

  auto state = std::make_unique<State>(ex);
  state->reaper = started->reaper;
  state->pid = started->pid;
  add_live_group(state->pid);
  state->control.assign(launch->control_parent.release());
  state->control.non_blocking(true);
  auto wrap = [&](Fd& fd, std::optional<asio::posix::stream_descriptor>& slot) {
    if (fd.fd < 0) return;
    slot.emplace(ex, fd.release());
    slot->non_blocking(true);
  };
  wrap(launch->parent_fd[0], state->in);
  wrap(launch->parent_fd[1], state->out);
  wrap(launch->parent_fd[2], state->err);
  co_return ChildProcess(std::move(state));
}

}  // namespace plivor::plugins::process
