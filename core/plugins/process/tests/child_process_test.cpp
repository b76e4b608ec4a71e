#include "core/plugins/process/child_process.hpp"

#include <csignal>

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/plugins/process/tests/process_test_support.hpp"

namespace plivor::plugins::process {
namespace {

namespace asio = boost::asio;
using namespace plivor::plugins::testing;

// The child prints its parent-death signal and waits for its stdin to close.
constexpr const char* report_script =
    "import ctypes, sys\n"
    "v = ctypes.c_int(0)\n"
    "ctypes.CDLL(None).prctl(2, ctypes.byref(v))\n"
    "print(v.value, flush=True)\n"
    "sys.stdin.read()\n";

TEST(ChildProcess, RunsInItsOwnGroupWithItsEnvironmentAndFolder) {
  TempDir dir;
  ScopedEnv host("PLIVOR_TEST_HOST_ONLY", "kept");
  ScopedEnv inherited("PLIVOR_TEST_INHERITED", "inherited");
  ProcessCommand command;
  command.program = "python3";
  command.args = {"-c", report_script};
  command.working_dir = dir.path();
  command.env = {{"PLIVOR_PLUGIN_ID", "clock"}, {"PLIVOR_TEST_HOST_ONLY", "replaced"}};

  auto [pid, pdeathsig, env, cwd, pgrp] = run_async([&]() -> asio::awaitable<
                                                        std::tuple<int, std::string, std::map<std::string, std::string>,
                                                                   std::filesystem::path, std::string>> {
    auto child = ChildProcess::spawn(co_await asio::this_coro::executor, command);
    if (!child) throw std::runtime_error(child.error());
    auto out = child->take_stdout();
    std::string line;
    char c;
    while (true) {
      auto [ec, n] = co_await asio::async_read(*out, asio::buffer(&c, 1), asio::as_tuple(asio::use_awaitable));
      if (ec || c == '\n') break;
      line.push_back(c);
    }
    const int pid = child->pid();
    auto result = std::tuple{pid, line, proc_environ(pid), proc_cwd(pid), proc_stat_field(pid, 2).value_or("")};
    child->take_stdin().reset();  // end of input: the child exits
    auto status = co_await child->wait();
    EXPECT_TRUE(status.success()) << status.text();
    co_return result;
  }());
  EXPECT_EQ(pdeathsig, std::to_string(SIGKILL));
  EXPECT_EQ(pgrp, std::to_string(pid));
  EXPECT_EQ(cwd, dir.path());
  EXPECT_EQ(env["PLIVOR_PLUGIN_ID"], "clock");
  EXPECT_EQ(env["PLIVOR_TEST_HOST_ONLY"], "replaced");
  EXPECT_EQ(env["PLIVOR_TEST_INHERITED"], "inherited");  // the host's environment is kept
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid))) << "the child was reaped";
}

TEST(ChildProcess, KillGroupEndsGrandchildrenAndDropKillsTheChild) {
  ProcessCommand command;
  command.program = "python3";
  command.args = {"-c", "import subprocess,sys,time; subprocess.Popen([sys.executable,'-c','import time; time.sleep(600)']);"
                        "print('up', flush=True); time.sleep(600)"};
  command.stdin_mode = Stdio::null;
  int group = run_async([&]() -> asio::awaitable<int> {
    auto child = ChildProcess::spawn(co_await asio::this_coro::executor, command);
    if (!child) throw std::runtime_error(child.error());
    auto out = child->take_stdout();
    char buf[3];
    co_await asio::async_read(*out, asio::buffer(buf, 3), asio::use_awaitable);
    EXPECT_EQ(count_group_members(child->pid()), 2);
    child->kill_group();
    auto status = co_await child->wait();
    EXPECT_EQ(status.signal, SIGKILL);
    EXPECT_EQ(status.text(), "signal: 9");
    co_return child->pid();
  }());
  for (int i = 0; i < 200 && count_group_members(group) > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(count_group_members(group), 0);

  // Releasing an unreaped child kills and reaps it.
  int pid = run_async([&]() -> asio::awaitable<int> {
    auto child = ChildProcess::spawn(co_await asio::this_coro::executor, command);
    if (!child) throw std::runtime_error(child.error());
    co_return child->pid();
  }());
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));
}

TEST(ChildProcess, SpawnFailuresAndExitTexts) {
  struct Case {
    std::string program;
    std::string error;
  };
  const Case cases[] = {
      {"plivor-no-such-program", "program not found"},
      {"/nonexistent/bin/tool", "No such file or directory"},
      {"", "program not found"},
  };
  for (const auto& c : cases) {
    asio::io_context io;
    ProcessCommand command;
    command.program = c.program;
    auto child = ChildProcess::spawn(io.get_executor(), command);
    ASSERT_FALSE(child) << c.program;
    EXPECT_EQ(child.error(), c.error) << c.program;
  }
  EXPECT_EQ((ExitStatus{2, 0}.text()), "exit code: 2");
  EXPECT_EQ((ExitStatus{static_cast<int>(0xC0000005u), 0}.text()), "exit code: 0xc0000005");
}

}  // namespace
}  // namespace plivor::plugins::process
