// plivor-reaper: starts one program and makes sure nothing it starts outlives it. It is a child
// subreaper, so every orphan of the program's tree (a child that called setsid(), the survivor
// of a double fork) becomes its child; when the program exits, when the host asks, when the
// host lets go of the control socket or when the host dies (parent-death signal), it kills that
// whole tree and reaps it, then reports the program's status and exits.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/plugins/process/linux/reaper_protocol.hpp"

extern char** environ;

namespace {

namespace reaper = plivor::plugins::process::reaper;

pid_t program = -1;
bool program_reaped = false;
int program_status = -1;

void report(reaper::Report kind, int value) {
  const reaper::Message m{kind, value};
  while (::send(reaper::control_fd, &m, sizeof m, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

void note_reaped(pid_t pid, int status) {
  if (pid == program) {
    program_reaped = true;
    program_status = status;
  }
}

// Our direct children. Their pids cannot be reused before we reap them, so signalling them is
// safe, unlike signalling a pid read from /proc for a process that is not ours.
std::vector<pid_t> children() {
  std::vector<pid_t> out;
  const std::string self = std::to_string(::getpid());
  if (FILE* f = std::fopen(("/proc/self/task/" + self + "/children").c_str(), "r")) {
    long pid;
    while (std::fscanf(f, "%ld", &pid) == 1) out.push_back(static_cast<pid_t>(pid));
    std::fclose(f);
    return out;
  }
  // Kernels without the children file: every process whose parent is us.
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* e = ::readdir(proc)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      FILE* f = std::fopen((std::string("/proc/") + e->d_name + "/stat").c_str(), "r");
      if (!f) continue;
      char buf[512];
      const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
      std::fclose(f);
      buf[n] = 0;
      const char* close = std::strrchr(buf, ')');
      char state;
      long ppid;
      if (close && std::sscanf(close + 1, " %c %ld", &state, &ppid) == 2 && ppid == ::getpid())
        out.push_back(static_cast<pid_t>(std::atol(e->d_name)));
    }
    ::closedir(proc);
  }
  return out;
}

// Kills the program's group while the program is unreaped (its pid still holds the group id),
// then every child level by level: a killed child's own children become ours and go next.
void kill_tree() {
  if (!program_reaped) ::kill(-program, SIGKILL);
  for (;;) {
    for (pid_t child : children()) ::kill(child, SIGKILL);
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, 0);
    if (pid < 0) {
      if (errno == EINTR) continue;
      break;  // ECHILD: the tree is gone
    }
    note_reaped(pid, status);
    pid_t more;
    while ((more = ::waitpid(-1, &status, WNOHANG)) > 0) note_reaped(more, status);
  }
}

[[noreturn]] void finish() {
  kill_tree();
  report(reaper::Report::exited, program_status);
  std::_Exit(0);
}

bool program_exited() {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(program), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == program;
}

// Every signal to its default, the C library's own ones included (its sigaction() refuses
// those, and the host's posix_spawn leaves them ignored): a zeroed kernel sigaction is SIG_DFL
// with no flags and an empty mask whatever the architecture's layout.
void reset_signal_dispositions() {
  const unsigned long dfl[4] = {};
  for (int sig = 1; sig <= 64; ++sig) ::syscall(SYS_rt_sigaction, sig, dfl, nullptr, sizeof(std::uint64_t));
}

void close_inherited_descriptors() {
  if (::syscall(SYS_close_range, reaper::control_fd + 1, ~0U, 0) == 0) return;
  for (int fd = reaper::control_fd + 1; fd < 1024; ++fd) ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s <host pid> <working folder> <program> <argv0> [args...]\n", reaper::program_name);
    return 2;
  }
  // SIGTERM once the host's thread that started us is gone (it lives as long as the host); a
  // host that died before the signal was armed left us to someone else: nothing to serve.
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
    report(reaper::Report::reaper_failed, errno);
    return 127;
  }
  if (::getppid() != static_cast<pid_t>(std::strtol(argv[1], nullptr, 10))) return 127;
  const char* working_dir = argv[2];
  const char* path = argv[3];
  char** program_argv = argv + 4;

  reset_signal_dispositions();
  close_inherited_descriptors();
  ::fcntl(reaper::control_fd, F_SETFD, FD_CLOEXEC);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // A group of its own: the terminal's Ctrl-C goes to the host, which stops the plugin in order.
  ::setpgid(0, 0);
  for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE}) std::signal(sig, SIG_IGN);
  sigset_t watched;
  sigemptyset(&watched);
  for (int sig : {SIGCHLD, SIGTERM, SIGHUP}) sigaddset(&watched, sig);  // SIGTERM: the host died
  ::sigprocmask(SIG_BLOCK, &watched, nullptr);
  const int signals = ::signalfd(-1, &watched, SFD_NONBLOCK | SFD_CLOEXEC);

  int exec_report[2];
  if (signals < 0 || ::pipe2(exec_report, O_CLOEXEC) != 0) {
    report(reaper::Report::spawn_failed, errno);
    return 1;
  }
  ::setenv(reaper::tree_mark, argv[1], 1);
  // The mark that an exec with an environment of its own keeps: one byte less than the host may
  // have in message queues, which no process of the tree can take back.
  if (rlimit mark{}; ::getrlimit(reaper::limit_mark_resource, &mark) == 0 && mark.rlim_max > 0) {
    mark.rlim_max -= 1;  // from unlimited too: a finite limit beyond any use
    mark.rlim_cur = std::min(mark.rlim_cur, mark.rlim_max);
    ::setrlimit(reaper::limit_mark_resource, &mark);
  }
  const pid_t self = ::getpid();
  program = ::fork();
  if (program < 0) {
    report(reaper::Report::spawn_failed, errno);
    return 1;
  }
  if (program == 0) {
    auto fail = [&](int e) {
      [[maybe_unused]] auto n = ::write(exec_report[1], &e, sizeof e);
      std::_Exit(127);
    };
    reset_signal_dispositions();
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
    if (::getppid() != self) std::_Exit(127);  // the reaper died before the signal was armed
    if (::setpgid(0, 0) != 0) fail(errno);
    if (*working_dir && ::chdir(working_dir) != 0) fail(errno);
    ::execve(path, program_argv, environ);
    fail(errno);
  }
  ::setpgid(program, program);  // also from here, so the group exists before anyone signals it
  ::close(exec_report[1]);
  int exec_errno = 0;
  ssize_t n;
  do {
    n = ::read(exec_report[0], &exec_errno, sizeof exec_errno);
  } while (n < 0 && errno == EINTR);
  ::close(exec_report[0]);
  if (n > 0) {
    int status = 0;
    while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    report(reaper::Report::spawn_failed, exec_errno);
    return 0;
  }
  report(reaper::Report::started, program);

  // The program's streams are its own: holding them here would keep its pipes open after it.
  if (int null = ::open("/dev/null", O_RDWR | O_CLOEXEC); null >= 0) {
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    ::close(null);
  }

  for (;;) {
    pollfd fds[2] = {{reaper::control_fd, POLLIN, 0}, {signals, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      finish();
    }
    if (fds[1].revents) {
      signalfd_siginfo info{};
      while (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo != SIGCHLD) finish();
      }
      if (program_exited()) finish();
      // Orphans that ended on their own are reaped as they go.
      int status = 0;
      pid_t pid;
      while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) note_reaped(pid, status);
      if (program_reaped) finish();
    }
    if (fds[0].revents) {
      char request = 0;
      const ssize_t got = ::recv(reaper::control_fd, &request, 1, MSG_DONTWAIT);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      finish();  // a kill request, or the host let go
    }
  }
}
