#include "app/host/restart.hpp"

#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace plivor::app::host {

namespace {

// The names the web engine gives its helper processes (WebKitWebProcess, WebKitNetworkProcess ...).
constexpr std::string_view web_engine_prefix = "WebKit";

struct Child {
  pid_t pid;
  std::string name;
};

// /proc/<pid>/stat: "pid (name) state ppid ..."; the name may hold spaces and parentheses.
std::vector<Child> own_children() {
  std::vector<Child> out;
  const pid_t self = ::getpid();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string id = entry.path().filename().string();
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(entry.path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), {});
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    char* end = nullptr;
    const long ppid = std::strtol(stat.c_str() + std::min(close + 4, stat.size()), &end, 10);
    if (ppid == self) out.push_back({static_cast<pid_t>(std::atol(id.c_str())), stat.substr(open + 1, close - open - 1)});
  }
  return out;
}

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

}  // namespace

void reap_children_before_exec(std::chrono::milliseconds grace) {
  std::vector<pid_t> ending;
  for (const auto& child : own_children()) {
    if (!child.name.starts_with(web_engine_prefix)) continue;
    if (::kill(child.pid, SIGTERM) == 0) ending.push_back(child.pid);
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
  ::execv(exe.c_str(), argv);
  return "cannot start " + exe.string() + " again: " + std::strerror(errno);
}

}  // namespace plivor::app::host
