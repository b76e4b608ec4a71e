/*
 * Starts programs detached from the caller's session and streams, and turns the outcome of
 * xdg-open into a result. An open spawns the child, waits for it up to a limit and reads its wait
 * status. A child that outlives the limit counts as opened and its pid moves to the ChildReaper,
 * so reap() has to be called later or the ended child stays a zombie.
 */
#include "core/shortcuts/linux/xdg_open.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "core/environment/own_variables.hpp"
#include "core/logging/log.hpp"

namespace plivor::shortcuts {

namespace {

constexpr std::string_view open_log_target = "plivor_core::platform::shortcuts::windows";

// Waits for the child to end within `limit`; its wait status, or none while it still runs.
std::optional<int> wait_within(pid_t pid, std::chrono::milliseconds limit) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The descriptor turns readable when the process ends, which gives poll a wait with a timeout
  // and needs no SIGCHLD handler. A negative result selects the loop further down.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    for (;;) {
      // Computed anew on each pass, so a poll cut short by a signal goes on with the time left: of
      // 3000 ms, 2000 remain after an interruption at 1000. The clamp to 0 matters because poll
      // takes a negative timeout as no limit.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd fd{pidfd, POLLIN, 0};
      const int ready = ::poll(&fd, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
      if (ready < 0 && errno == EINTR) continue;
      break;
    }
    ::close(pidfd);
    // Asked whatever poll answered, so a child that ends just after the timeout is still collected
    // here; 0 means that it still runs.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    return std::nullopt;
  }
  // Kernels without pid descriptors: look every 10 ms.
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return 0;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

void ChildReaper::reap() {
  std::erase_if(children_, [](pid_t pid) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    // ECHILD means the pid is no longer a child to wait for. It has to leave the list as well, or
    // has_children() would stay true for good.
    return done == pid || (done < 0 && errno == ECHILD);
  });
}

std::expected<pid_t, int> spawn_program(const std::vector<std::string>& argv, const std::optional<std::string>& working_dir) {
  if (argv.empty()) return std::unexpected(EINVAL);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (const int e = ::posix_spawn_file_actions_init(&actions); e != 0) return std::unexpected(e);
  // From here on two objects need destroying, so this early return releases the first one itself.
  if (const int e = ::posix_spawnattr_init(&attr); e != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return std::unexpected(e);
  }
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  // These calls return the error number instead of setting errno, so `e` keeps the first failure
  // and the later steps are skipped. The mask and the default set take effect only with their
  // flags; without them the child would inherit blocked and ignored signals across exec.
  int e = ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (e == 0) e = ::posix_spawnattr_setsigmask(&attr, &none);
  if (e == 0) e = ::posix_spawnattr_setsigdefault(&attr, &all);
  // The child runs the file actions in the order they are added: the three streams, then closing
  // everything from 3 up, then the change of folder. A relative program path holding a "/" is
  // therefore resolved against `working_dir`.
  if (e == 0) e = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (e == 0) e = ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (e == 0) e = ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (e == 0) e = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (e == 0 && working_dir) e = ::posix_spawn_file_actions_addchdir_np(&actions, working_dir->c_str());
  pid_t pid = -1;
  if (e == 0) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // exec takes non-const pointers but does not write through them; they point into `argv`, which
    // outlives the call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto entries = environment::for_children();
    auto envp = environment::entry_pointers(entries);
    e = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data());
  }
  ::posix_spawnattr_destroy(&attr);
  ::posix_spawn_file_actions_destroy(&actions);
  if (e != 0) return std::unexpected(e);
  return pid;
}

std::string xdg_open_failure_text(int status) {
  if (status == 2) return "the file was not found";
  if (status == 3) return "no application is associated with this item";
  return "xdg-open failed with code " + std::to_string(status);
}

std::expected<void, ShortcutError> run_xdg_open(const std::string& item, ChildReaper& reaper,
                                                std::chrono::milliseconds limit) {
  auto pid = spawn_program({"xdg-open", item}, std::nullopt);
  if (!pid) {
    if (pid.error() == ENOENT)
      return std::unexpected(ShortcutError::io(std::string(shell_open_action), xdg_open_failure_text(3)));
    return std::unexpected(ShortcutError::io(std::string(shell_open_action), std::strerror(pid.error())));
  }
  const auto status = wait_within(*pid, limit);
  if (!status) {
    reaper.add(*pid);
    return {};
  }
  // A child ended by a signal has no exit code and gets the shell's 128 plus the signal: SIGKILL,
  // 9, is reported as code 137.
  int code = 0;
  if (WIFEXITED(*status)) code = WEXITSTATUS(*status);
  else if (WIFSIGNALED(*status)) code = 128 + WTERMSIG(*status);
  if (code == 0) return {};
  return std::unexpected(ShortcutError::io(std::string(shell_open_action), xdg_open_failure_text(code)));
}

std::expected<void, ShortcutError> open_in_default_browser(const std::string& url, ChildReaper& reaper,
                                                           std::chrono::milliseconds limit) {
  auto opened = run_xdg_open(url, reaper, limit);
  // Also logged for an xdg-open still running at the limit, since that counts as success.
  if (opened) logging::info(open_log_target, "opened link in the default browser");
  return opened;
}

}  // namespace plivor::shortcuts
