#include "core/plugins/process/child_process.hpp"

#include <csignal>
#include <sstream>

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

asio::awaitable<std::string> read_line(asio::posix::stream_descriptor& pipe) {
  std::string line;
  char c;
  while (true) {
    auto [ec, n] = co_await asio::async_read(pipe, asio::buffer(&c, 1), asio::as_tuple(asio::use_awaitable));
    if (ec || c == '\n') break;
    line.push_back(c);
  }
  co_return line;
}

// The pids of "tree <setsid child> <grandchild> <program>".
std::vector<int> tree_pids(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  std::vector<int> pids;
  in >> word;
  for (int pid; in >> pid;) pids.push_back(pid);
  return pids;
}

ProcessCommand escaping(std::vector<std::string> extra = {}) {
  ProcessCommand command;
  command.program = "python3";
  command.args = {"-c", escape_script};
  command.args.insert(command.args.end(), extra.begin(), extra.end());
  command.stdin_mode = Stdio::null;
  return command;
}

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
    auto child = co_await ChildProcess::spawn(command);
    if (!child) throw std::runtime_error(child.error());
    auto out = child->take_stdout();
    const std::string line = co_await read_line(*out);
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

TEST(ChildProcess, KillEndsTheWholeTreeEvenWhatLeftTheGroup) {
  const ProcessCommand command = escaping();
  std::vector<int> pids = run_async([&]() -> asio::awaitable<std::vector<int>> {
    auto child = co_await ChildProcess::spawn(command);
    if (!child) throw std::runtime_error(child.error());
    auto out = child->take_stdout();
    auto pids = tree_pids(co_await read_line(*out));
    EXPECT_EQ(pids.size(), 3u);
    for (int pid : pids) EXPECT_TRUE(process_alive(pid)) << pid;
    EXPECT_EQ(proc_stat_field(pids[0], 2), std::to_string(pids[0])) << "the setsid child left the group";
    child->kill_group();
    auto status = co_await child->wait();
    EXPECT_EQ(status.signal, SIGKILL);
    EXPECT_EQ(status.text(), "signal: 9");
    // wait() returns once the reaper has reaped the whole tree.
    for (int pid : pids) EXPECT_FALSE(process_alive(pid)) << pid;
    co_return pids;
  }());
  EXPECT_EQ(pids.size(), 3u);
}

TEST(ChildProcess, ReleasingTheHandleEndsTheTree) {
  const ProcessCommand command = escaping();
  std::vector<int> pids = run_async([&]() -> asio::awaitable<std::vector<int>> {
    auto child = co_await ChildProcess::spawn(command);
    if (!child) throw std::runtime_error(child.error());
    auto out = child->take_stdout();
    co_return tree_pids(co_await read_line(*out));
  }());
  ASSERT_EQ(pids.size(), 3u);
  EXPECT_TRUE(wait_until_gone(pids));
}

TEST(ChildProcess, TheProgramsExitEndsItsTreeAndItsOutput) {
  const ProcessCommand command = escaping({"exit"});
  run_async([&]() -> asio::awaitable<int> {
    auto child = co_await ChildProcess::spawn(command);
    if (!child) throw std::runtime_error(child.error());
    auto out = child->take_stdout();
    auto pids = tree_pids(co_await read_line(*out));
    auto status = co_await child->wait();
    EXPECT_EQ(status.code.value_or(-1), 3);
    for (int pid : pids) EXPECT_FALSE(process_alive(pid)) << pid;
    // The children held stdout; with them gone it ends.
    char c;
    auto [ec, n] = co_await asio::async_read(*out, asio::buffer(&c, 1), asio::as_tuple(asio::use_awaitable));
    EXPECT_EQ(ec, asio::error::eof);
    co_return 0;
  }());
}

TEST(ChildProcess, SpawnFailuresAndExitTexts) {
  struct Case {
    std::string program;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"plivor-no-such-program", "program not found"},
      {"/nonexistent/bin/tool", "No such file or directory"},
      {"", "program not found"},
  };
  for (const auto& c : cases) {
    ProcessCommand command;
    command.program = c.program;
    auto error = run_async([&]() -> asio::awaitable<std::string> {
      auto child = co_await ChildProcess::spawn(command);
      co_return child ? std::string("started") : child.error();
    }());
    EXPECT_EQ(error, c.error) << c.program;
  }
  {
    ScopedEnv missing("PLIVOR_REAPER", "/nonexistent/plivor-reaper");
    ProcessCommand command;
    command.program = "/bin/true";
    auto error = run_async([&]() -> asio::awaitable<std::string> {
      auto child = co_await ChildProcess::spawn(command);
      co_return child ? std::string("started") : child.error();
    }());
    EXPECT_EQ(error, "cannot start the process reaper /nonexistent/plivor-reaper: No such file or directory");
  }
  EXPECT_EQ((ExitStatus{2, 0}.text()), "exit code: 2");
  EXPECT_EQ((ExitStatus{static_cast<int>(0xC0000005u), 0}.text()), "exit code: 0xc0000005");
}

}  // namespace
}  // namespace plivor::plugins::process
