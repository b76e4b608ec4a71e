// Helpers of the process-layer and plugin runtime tests: running coroutines to their end, reading
// /proc, scoped environment variables and temporary folders.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "core/files/temp_dir.hpp"

namespace plivor::plugins::testing {

// Runs `op` on its own io_context thread; `while_running` is called on the test thread meanwhile
// (to drive a manual clock). Rethrows the coroutine's failure. Tasks the operation left behind
// (a run's sweeper, say) get a moment to end on their own before the context is stopped, so
// none stays parked on a clock that outlives the context.
template <class T, class F>
T run_async(boost::asio::awaitable<T> op, F while_running) {
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  auto future = boost::asio::co_spawn(io, std::move(op), boost::asio::use_future);
  std::thread runner([&] { io.run(); });
  try {
    while_running(future);
  } catch (...) {
    work.reset();
    io.stop();
    runner.join();
    throw;
  }
  work.reset();
  future.wait();
  for (int i = 0; i < 20000 && !io.stopped(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  io.stop();
  runner.join();
  return future.get();
}

template <class T>
T run_async(boost::asio::awaitable<T> op) {
  return run_async(std::move(op), [](auto&) {});
}

// The whole of a /proc file, or nothing when the process is gone (the read then fails).
inline std::string read_proc_file(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

inline std::map<std::string, std::string> proc_environ(int pid) {
  std::istringstream in(read_proc_file("/proc/" + std::to_string(pid) + "/environ"));
  std::map<std::string, std::string> env;
  std::string entry;
  while (std::getline(in, entry, '\0')) {
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return env;
}

inline std::filesystem::path proc_cwd(int pid) {
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd");
}

// Fields after the command name of /proc/<pid>/stat: state is [0], ppid [1], pgrp [2].
inline std::optional<std::string> proc_stat_field(int pid, int index) {
  const std::string all = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  auto close = all.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  for (int i = 0; i <= index && rest >> field; ++i) {
    if (i == index) return field;
  }
  return std::nullopt;
}

// Live (not zombie) processes whose process group is `pgid`.
inline int count_group_members(int pgid) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int pid = std::stoi(name);
    auto state = proc_stat_field(pid, 0);
    auto group = proc_stat_field(pid, 2);
    if (state && group && *state != "Z" && std::stoi(*group) == pgid) ++n;
  }
  return n;
}

// Whether a process still runs (a zombie counts as gone: it runs no code and holds nothing).
inline bool process_alive(int pid) {
  auto state = proc_stat_field(pid, 0);
  return state && *state != "Z";
}

// Waits (bounded, 10 s) until none of the processes runs.
inline bool wait_until_gone(const std::vector<int>& pids) {
  for (int i = 0; i < 1000; ++i) {
    bool any = false;
    for (int pid : pids) any = any || process_alive(pid);
    if (!any) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A Python program that leaves a child in a session of its own (setsid) and a grandchild whose
// parent is gone (double fork), then prints "tree <setsid pid> <grandchild pid> <own pid>".
// With the argument "exit" it then exits with code 3, else it sleeps.
inline constexpr const char* escape_script =
    "import os, sys, time\n"
    "r, w = os.pipe()\n"
    "def sleeper(tag):\n"
    "    os.write(w, b'%s%d\\n' % (tag, os.getpid()))\n"
    "    time.sleep(600)\n"
    "    os._exit(0)\n"
    "if os.fork() == 0:\n"
    "    os.setsid()\n"
    "    sleeper(b's')\n"
    "if os.fork() == 0:\n"
    "    if os.fork() == 0:\n"
    "        sleeper(b'g')\n"
    "    os._exit(0)\n"
    "got = b''\n"
    "while got.count(b'\\n') < 2:\n"
    "    got += os.read(r, 64)\n"
    "pids = dict((l[:1], l[1:]) for l in got.split())\n"
    "os.write(1, b'tree %s %s %d\\n' % (pids[b's'], pids[b'g'], os.getpid()))\n"
    "if sys.argv[1:] == ['exit']:\n"
    "    os._exit(3)\n"
    "time.sleep(600)\n";

class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class TempDir : public files::TempDir {
 public:
  TempDir() : files::TempDir("plivor-rt") {}
};

}  // namespace plivor::plugins::testing
