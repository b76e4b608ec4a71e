#include "core/plugins/process/linux/subtree.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/plugins/process/linux/reaper_protocol.hpp"

namespace plivor::plugins::process::detail {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto stop_wait = std::chrono::milliseconds(200);  // a SIGSTOP lands at the next return to user space
constexpr std::size_t environ_cap = 1 << 20;
constexpr int sweep_rounds = 64;  // each round takes one more level of a tree that reparents to us

struct Proc {
  pid_t pid = 0;
  pid_t ppid = 0;
  char state = '?';
  unsigned long long start = 0;  // with the pid, names one process for as long as it exists
};

std::optional<Proc> read_stat(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = std::fopen(path, "r");
  if (!f) return std::nullopt;
  char buf[1024];
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  const char* close = std::strrchr(buf, ')');  // the name may hold spaces and parentheses
  if (!close) return std::nullopt;
  Proc p;
  p.pid = pid;
  int ppid = 0;
  // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime cutime
  // cstime priority nice threads itrealvalue starttime
  if (std::sscanf(close + 1, " %c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                  &p.state, &ppid, &p.start) != 3)
    return std::nullopt;
  p.ppid = ppid;
  return p;
}

std::vector<pid_t> numbers_in(const char* dir) {
  std::vector<pid_t> out;
  if (DIR* d = ::opendir(dir)) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] >= '0' && e->d_name[0] <= '9') out.push_back(static_cast<pid_t>(std::atol(e->d_name)));
    ::closedir(d);
  }
  return out;
}

// The children of `parent`, from the children file of each of its threads, or from every
// process's parent where the kernel has no such file.
std::vector<Proc> children_of(pid_t parent) {
  std::vector<Proc> out;
  const std::string task = "/proc/" + std::to_string(parent) + "/task";
  bool listed = false;
  for (pid_t tid : numbers_in(task.c_str())) {
    FILE* f = std::fopen((task + "/" + std::to_string(tid) + "/children").c_str(), "r");
    if (!f) continue;
    listed = true;
    int pid;
    while (std::fscanf(f, "%d", &pid) == 1)
      if (auto p = read_stat(pid); p && p->ppid == parent) out.push_back(*p);
    std::fclose(f);
  }
  if (listed) return out;
  for (pid_t pid : numbers_in("/proc"))
    if (auto p = read_stat(pid); p && p->ppid == parent) out.push_back(*p);
  return out;
}

bool carries_mark(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/environ").c_str(), "rb");
  if (!f) return false;
  std::string env(environ_cap, '\0');
  const std::size_t n = std::fread(env.data(), 1, env.size(), f);
  std::fclose(f);
  env.resize(n);
  const std::string entry = std::string(reaper::tree_mark) + "=" + std::to_string(::getpid());
  for (std::size_t at = 0; at < env.size();) {
    std::size_t end = env.find('\0', at);
    if (end == std::string::npos) end = env.size();
    if (env.compare(at, end - at, entry) == 0) return true;
    at = end + 1;
  }
  return false;
}

// The limit mark: a hard limit below this process's own.
bool carries_limit_mark(pid_t pid) {
  static const rlim_t host = [] {
    rlimit own{};
    return ::getrlimit(reaper::limit_mark_resource, &own) == 0 ? own.rlim_max : 0;
  }();
  if (host == 0) return false;  // nothing below it: the reaper could not mark
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/limits").c_str(), "r");
  if (!f) return false;
  constexpr std::string_view name = "Max msgqueue size";
  bool marked = false;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    std::string_view l(line);
    if (!l.starts_with(name)) continue;
    char soft[32], hard[32];
    if (std::sscanf(line + name.size(), " %31s %31s", soft, hard) == 2 && std::strcmp(hard, "unlimited") != 0)
      marked = std::strtoull(hard, nullptr, 10) < host;
    break;
  }
  std::fclose(f);
  return marked;
}

void wait_stopped(pid_t pid, Deadline deadline) {
  const Deadline until = std::min(deadline, Clock::now() + stop_wait);
  while (Clock::now() < until) {
    auto p = read_stat(pid);
    if (!p || p->state == 'T' || p->state == 't' || p->state == 'Z' || p->state == 'X') return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

void kill_child_tree(pid_t child, Deadline deadline) {
  auto first = read_stat(child);
  if (!first || first->ppid != ::getpid()) return;
  // The whole tree is stopped first, top down: a stopped process forks no more and cannot die
  // on its own (its children would then come to us unseen), and its pid stays its own.
  std::vector<Proc> tree;
  std::vector<Proc> work{*first};
  while (!work.empty()) {
    const Proc p = work.back();
    work.pop_back();
    ::kill(p.pid, SIGSTOP);
    wait_stopped(p.pid, deadline);
    auto now = read_stat(p.pid);
    if (!now || now->start != p.start) continue;
    tree.push_back(p);
    for (const Proc& c : children_of(p.pid)) work.push_back(c);
  }
  for (const Proc& p : tree)
    if (auto now = read_stat(p.pid); now && now->start == p.start) ::kill(p.pid, SIGKILL);
  // Each is reaped here once it is ours: the top one at once, the others as their parents go.
  for (bool left = true; left;) {
    left = false;
    for (const Proc& p : tree) {
      auto now = read_stat(p.pid);
      if (!now || now->start != p.start) continue;
      if (now->ppid == ::getpid()) {
        int status = 0;
        if (::waitpid(p.pid, &status, WNOHANG) == p.pid) continue;
      }
      left = true;
    }
    if (!left || Clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void kill_escaped_children(std::span<const pid_t> programs, std::span<const pid_t> spared, Deadline deadline) {
  for (pid_t program : programs)
    if (auto p = read_stat(program); p && p->ppid == ::getpid()) kill_child_tree(program, deadline);
  for (int round = 0; round < sweep_rounds && Clock::now() < deadline; ++round) {
    bool found = false;
    for (const Proc& c : children_of(::getpid())) {
      if (std::find(spared.begin(), spared.end(), c.pid) != spared.end()) continue;
      if (c.state == 'Z' || !(carries_mark(c.pid) || carries_limit_mark(c.pid))) continue;
      kill_child_tree(c.pid, deadline);
      found = true;
    }
    if (!found) return;
  }
}

}  // namespace plivor::plugins::process::detail
