// Helpers of the process-layer and plugin runtime tests: running coroutines to their end, reading
// /proc, scoped environment variables and temporary folders.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "core/files/temp_dir.hpp"

namespace plivor::plugins::testing {

// Runs `op` on its own io_context thread; `while_running` is called on the test thread meanwhile
// (to drive a manual clock). Rethrows the coroutine's failure.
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
  io.stop();
  runner.join();
  return future.get();
}

template <class T>
T run_async(boost::asio::awaitable<T> op) {
  return run_async(std::move(op), [](auto&) {});
}

inline std::map<std::string, std::string> proc_environ(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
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
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), {});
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
