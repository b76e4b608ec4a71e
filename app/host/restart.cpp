#include "app/host/restart.hpp"

#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "core/environment/own_variables.hpp"

namespace plivor::app::host {

namespace {

// Reaped now, or not (any more) a child of ours.
bool reaped(pid_t pid) {
  const pid_t got = ::waitpid(pid, nullptr, WNOHANG);
  return got == pid || (got < 0 && errno == ECHILD);
}

void settle(std::vector<pid_t>& ending, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::erase_if(ending, reaped);
    if (ending.empty() || std::chrono::steady_clock::now() >= until) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::atomic<bool> ending_for_exec{false};

}  // namespace

bool web_engine_ending_for_exec() { return ending_for_exec.load(); }

// /proc/<pid>/stat: "pid (name) state ppid ..."; the name may hold spaces and parentheses, so it
// ends at the last ')'.
std::vector<pid_t> web_engine_children(bool running_only) {
  std::vector<pid_t> out;
  const pid_t self = ::getpid();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string id = entry.path().filename().string();
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(entry.path() / "stat");
    std::string stat;
    std::getline(file, stat);
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) continue;
    const std::string_view name = std::string_view(stat).substr(open + 1, close - open - 1);
    if (ppid == self && !(running_only && (state == 'Z' || state == 'X')) && name.starts_with("WebKit"))
      out.push_back(static_cast<pid_t>(std::atol(id.c_str())));
  }
  return out;
}

void reap_children_before_exec(std::chrono::milliseconds grace) {
  ending_for_exec = true;
  std::vector<pid_t> ending;
  // Ended ones too: each is waited for by its id until it is reaped.
  for (const pid_t pid : web_engine_children(false)) {
    if (::kill(pid, SIGTERM) == 0) ending.push_back(pid);
  }
  settle(ending, grace);
  for (const pid_t pid : ending) ::kill(pid, SIGKILL);
  settle(ending, std::chrono::seconds(1));
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

std::string restart_program(char* const* argv) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "cannot find the running program: " + ec.message();
  reap_children_before_exec(std::chrono::seconds(2));
  // Marks rather than closes: a failed exec leaves this run's descriptors working.
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0)
    return std::string("cannot mark the open descriptors: ") + std::strerror(errno);
  // The new run sets its engine switches again, and a switch passed on would count as the user's.
  auto entries = environment::for_children();
  ::execve(exe.c_str(), argv, environment::entry_pointers(entries).data());
  return "cannot start " + exe.string() + " again: " + std::strerror(errno);
}

}  // namespace plivor::app::host
