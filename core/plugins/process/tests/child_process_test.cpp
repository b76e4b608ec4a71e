/*
 * Starts real programs through ChildProcess and checks, largely from /proc, what the kernel
 * reports about the program and the reaper that is its parent. In a typical test a coroutine
 * spawns the child, reads one line that proves how far the script has got, then kills, releases or
 * waits, and hands the pids back for checks made once the handle is gone. The last test kills a
 * separate host process instead, since it cannot kill its own. Some tests change state of the
 * whole process (environment, signal actions, descriptors 0 to 2), so they must not run side by
 * side in one process.
 */
#include "core/plugins/process/child_process.hpp"

#include <csignal>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/environment/own_variables.hpp"
#include "core/plugins/process/tests/process_test_support.hpp"

// POSIX leaves this declaration to the program; it is passed to posix_spawn so that the holder
// gets this process's environment.
extern char** environ;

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

// Reads one byte at a time, so nothing after the newline is taken from the pipe and a later read
// on it sees exactly what follows. An error or the end of the pipe also ends the line, and what
// came before is returned, possibly an empty string.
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
  // Extraction stops at the first word that is no number: "tree 12 13 14" gives {12, 13, 14}, and
  // an empty line gives no pids at all, which is why callers check the count.
  for (int pid; in >> pid;) pids.push_back(pid);
  return pids;
}

// With -c, python passes what follows the script to it as arguments, so {"exit"} becomes its first
// one. Output keeps its default mode because the tests read the pids from it.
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
  // Unlike the two variables above, this one is registered as the host's own and must be missing
  // from the child.
  environment::set_own("PLIVOR_TEST_ENGINE_SWITCH", "host only");
  ProcessCommand command;
  command.program = "python3";
  command.args = {"-c", report_script};
  command.working_dir = dir.path();
  command.env = {{"PLIVOR_PLUGIN_ID", "clock"}, {"PLIVOR_TEST_HOST_ONLY", "replaced"}};

  // The closure is a temporary that lives to the end of this full expression. The coroutine
  // reaches its captures through it, so it has to finish inside run_async and must not be stored
  // for later.
  auto [pid, pdeathsig, env, cwd, pgrp] = run_async([&]() -> asio::awaitable<
                                                        std::tuple<int, std::string, std::map<std::string, std::string>,
                                                                   std::filesystem::path, std::string>> {
    auto child = co_await ChildProcess::spawn(command);
    if (!child) throw std::runtime_error(child.error());
    auto out = child->take_stdout();
    const std::string line = co_await read_line(*out);
    const int pid = child->pid();
    // Taken while the script still blocks on its input: once the child is reaped its /proc entries
    // are gone. Fields count from the state, so 0 is the state, 1 the parent and 2 the process
    // group.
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
  // Looked up with count because operator[] would give an empty string for a missing name and hide
  // the difference between unset and empty.
  EXPECT_EQ(env.count("PLIVOR_TEST_ENGINE_SWITCH"), 0u) << "the host's own engine switches stay in the host";
  // A zombie still has its /proc folder, so a missing one proves more than that the program ended.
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
    // A session leader also leads a group of its own, so a signal sent just to the program's group
    // would miss this process. Without this check the test could pass on a tree that never
    // escaped.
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

// A process of the tree that kills or stops the reaper (here the test does it for the setsid
// child): the host kills what the reaper would have, and reaps it; nothing stays a zombie here.
TEST(ChildProcess, AReaperKilledOrStoppedByItsTreeTakesTheTreeAlong) {
  // The two cases take different paths in the host: a killed reaper is found by its wait status
  // and its orphans are swept up, while a stopped one never ends by itself and has to be killed
  // from outside together with its tree.
  for (int attack : {SIGKILL, SIGSTOP}) {
    SCOPED_TRACE(attack == SIGKILL ? "killed reaper" : "stopped reaper");
    const ProcessCommand command = escaping();
    std::vector<int> pids = run_async([&]() -> asio::awaitable<std::vector<int>> {
      auto child = co_await ChildProcess::spawn(command);
      if (!child) throw std::runtime_error(child.error());
      auto out = child->take_stdout();
      auto pids = tree_pids(co_await read_line(*out));
      EXPECT_EQ(pids.size(), 3u);
      // The program's parent is its reaper. A missing entry becomes "0", so stoi does not throw
      // and the check below reports it; a parent of 1 would mean the program had already been
      // handed to init.
      const int reaper = std::stoi(proc_stat_field(child->pid(), 1).value_or("0"));
      EXPECT_GT(reaper, 1);
      // Added as the fourth pid so that the checks after the coroutine cover the reaper as well as
      // its tree.
      pids.push_back(reaper);
      ::kill(reaper, attack);
      // A stopped reaper ignores the kill request; the host then kills it and its tree itself.
      if (attack == SIGSTOP) {
        child->kill_group();
        child->kill_tree_now();
      }
      auto status = co_await child->wait();
      EXPECT_EQ(status.signal, SIGKILL);
      co_return pids;
    }());
    ASSERT_EQ(pids.size(), 4u);
    EXPECT_TRUE(wait_until_gone(pids));
    // Orphans of a dead reaper become children of this process, a child subreaper, so one that was
    // killed but not waited for would show here as state Z with our pid as parent.
    auto zombie_of_ours = [&] {
      for (int pid : pids)
        if (proc_stat_field(pid, 0) == "Z" && proc_stat_field(pid, 1) == std::to_string(::getpid())) return true;
      return false;
    };
    // Reaping happens on the spawner thread, independently of wait(), so it is given up to 1000 ×
    // 10 ms, about 10 s.
    for (int i = 0; i < 1000 && zombie_of_ours(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(zombie_of_ours());
  }
}

TEST(ChildProcess, ReleasingTheHandleEndsTheTree) {
  const ProcessCommand command = escaping();
  std::vector<int> pids = run_async([&]() -> asio::awaitable<std::vector<int>> {
    auto child = co_await ChildProcess::spawn(command);
    if (!child) throw std::runtime_error(child.error());
    auto out = child->take_stdout();
    // No kill and no wait: the handle and the pipe are destroyed with the coroutine's frame, and
    // that alone has to bring the tree down.
    co_return tree_pids(co_await read_line(*out));
  }());
  // Stops the test here, because waiting for an empty list of pids to vanish would prove nothing.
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
    // The code is optional; -1 stands in for a missing one and cannot be mistaken for the expected
    // 3.
    EXPECT_EQ(status.code.value_or(-1), 3);
    for (int pid : pids) EXPECT_FALSE(process_alive(pid)) << pid;
    // The children held stdout; with them gone it ends.
    char c;
    // The pipe reports its end only when the last write end is closed, so a surviving descendant
    // would leave this read waiting. as_tuple returns the error as a value where the coroutine
    // would otherwise throw.
    auto [ec, n] = co_await asio::async_read(*out, asio::buffer(&c, 1), asio::as_tuple(asio::use_awaitable));
    EXPECT_EQ(ec, asio::error::eof);
    co_return 0;
  }());
}

TEST(ChildProcess, SpawnFailuresAndExitTexts) {
  TempDir dir;
  const auto plain = dir.path() / "plain";
  const auto garbage = dir.path() / "garbage";
  { std::ofstream(plain) << "#!/bin/sh\n"; }
  { std::ofstream(garbage) << "not a program\n"; }
  // The plain file stays without execute permission, so its exec is refused; this one may be
  // executed but has no format the kernel knows. Both streams were closed by their blocks, since
  // Linux refuses to exec a file still open for writing.
  std::filesystem::permissions(garbage, std::filesystem::perms::owner_all);
  struct Case {
    std::string program;
    std::optional<std::string> reaper;  // PLIVOR_REAPER, when not the built one
    std::string error;
  };
  // A bare or empty name is reported as not found, while a name with a slash gives the system's
  // text for the errno. A reaper that cannot start is named in the message, so it is not taken for
  // a fault of the program.
  const std::vector<Case> cases = {
      {"plivor-no-such-program", {}, "program not found"},
      {"/nonexistent/bin/tool", {}, "No such file or directory"},
      {"", {}, "program not found"},
      {dir.path().string(), {}, "Permission denied"},
      {plain.string(), {}, "Permission denied"},
      {garbage.string(), {}, "Exec format error"},
      {"/bin/true", "/nonexistent/plivor-reaper",
       "cannot start the process reaper /nonexistent/plivor-reaper: No such file or directory"},
      {"/bin/true", garbage.string(), "cannot start the process reaper " + garbage.string() + ": Exec format error"},
  };
  for (const auto& c : cases) {
    // Destroyed at the end of each pass, which ties an override to its own case.
    std::optional<ScopedEnv> reaper;
    if (c.reaper) reaper.emplace("PLIVOR_REAPER", c.reaper);
    ProcessCommand command;
    command.program = c.program;
    auto error = run_async([&]() -> asio::awaitable<std::string> {
      auto child = co_await ChildProcess::spawn(command);
      co_return child ? std::string("started") : child.error();
    }());
    EXPECT_EQ(error, c.error) << c.program;
  }
  EXPECT_EQ((ExitStatus{2, 0}.text()), "exit code: 2");
  // As an int this code is -1073741819; the text has to show its 32 bits in hex, unlike the small
  // code above, which stays decimal.
  EXPECT_EQ((ExitStatus{static_cast<int>(0xC0000005u), 0}.text()), "exit code: 0xc0000005");
}

// /proc/<pid>/status's mask `field` ("SigBlk" and the like) as bits.
std::uint64_t status_mask(int pid, const std::string& field) {
  std::istringstream in(read_proc_file("/proc/" + std::to_string(pid) + "/status"));
  // The colon in the match keeps a field from matching a longer name that begins the same way. The
  // value is hex without a prefix, hence base 16, and stoull skips the tab before it.
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1), nullptr, 16);
  ADD_FAILURE() << "no " << field << " for " << pid;
  // ADD_FAILURE does not leave the function, so a value is still needed; all bits set matches none
  // of the masks expected here.
  return ~0ULL;
}

std::uint64_t mask_of(std::initializer_list<int> signals) {
  std::uint64_t mask = 0;
  // Signal n is bit n - 1, as in /proc: with SIGHUP 1, SIGTERM 15 and SIGCHLD 17 the mask is 0x1 +
  // 0x4000 + 0x10000 = 0x14001.
  for (int sig : signals) mask |= 1ULL << (sig - 1);
  return mask;
}

// The host's own signal state (ignored and handled signals, the spawner thread's full mask)
// reaches neither the reaper nor the program: the reaper holds only what it sets itself, the
// program starts clean. (Handlers never outlive an exec; a sanitizer build's reaper has its own.)
TEST(ChildProcess, StartsWithNoSignalStateOfTheHost) {
  // An ignored signal stays ignored across an exec, so SIGUSR1 would show up in the program's
  // SigIgn if nothing reset it. The old actions are kept and put back after the run.
  struct sigaction ignore{}, handle{}, old_usr1{}, old_usr2{};
  ignore.sa_handler = SIG_IGN;
  handle.sa_handler = [](int) {};
  ::sigaction(SIGUSR1, &ignore, &old_usr1);
  ::sigaction(SIGUSR2, &handle, &old_usr2);
  ProcessCommand command;
  command.program = "cat";  // blocks on its stdin and touches no signal
  command.args = {"-"};
  command.stdout_mode = Stdio::null;
  auto [program, reaper_pid] = run_async([&]() -> asio::awaitable<std::pair<int, int>> {
    auto child = co_await ChildProcess::spawn(command);
    if (!child) throw std::runtime_error(child.error());
    const int pid = child->pid();
    const int reaper = std::stoi(proc_stat_field(pid, 1).value_or("0"));
    using namespace std::string_literals;
    // The kernel ends each argument with a zero byte. The s suffix keeps all six bytes of the
    // literal; as a plain C string it would end after "cat".
    EXPECT_EQ(read_proc_file("/proc/" + std::to_string(pid) + "/cmdline"), "cat\0-\0"s) << "argv is the program's own";
    struct Case {
      int pid;
      const char* field;
      std::uint64_t expected;
    };
    const Case cases[] = {
        {pid, "SigBlk", 0},
        {pid, "SigIgn", 0},
        {pid, "SigCgt", 0},
        {reaper, "SigBlk", mask_of({SIGCHLD, SIGTERM, SIGHUP})},
        {reaper, "SigIgn", mask_of({SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE})},
    };
    for (const auto& c : cases)
      EXPECT_EQ(status_mask(c.pid, c.field), c.expected) << (c.pid == pid ? "program " : "reaper ") << c.field;
    // End of input lets cat finish, so it comes after the masks are read.
    child->take_stdin().reset();
    EXPECT_TRUE((co_await child->wait()).success());
    co_return std::pair{pid, reaper};
  }());
  ::sigaction(SIGUSR1, &old_usr1, nullptr);
  ::sigaction(SIGUSR2, &old_usr2, nullptr);
  EXPECT_GT(reaper_pid, 1);
  EXPECT_NE(program, reaper_pid);
}

// A host started with its standard streams closed hands their numbers to the pipes it makes;
// each still lands on its own number in the child (a pipe's end already on it included).
TEST(ChildProcess, StreamsLandOnTheirNumbersWhenTheHostHasNone) {
  const int saved[3] = {::dup(0), ::dup(1), ::dup(2)};
  // The kernel hands out the lowest free number, so the next descriptors opened, the child's pipes
  // among them, can land on 0, 1 and 2.
  for (int fd = 0; fd < 3; ++fd) ::close(fd);
  ProcessCommand command;
  command.program = "sh";
  command.args = {"-c", "read line; echo \"out $line\"; echo \"err $line\" >&2"};
  auto [out, err] = run_async([&]() -> asio::awaitable<std::pair<std::string, std::string>> {
    auto child = co_await ChildProcess::spawn(command);
    // The error travels back as the output text, because a message printed now would have no
    // standard stream to go to; the comparison at the end then shows it.
    if (!child) co_return std::pair{child.error(), std::string()};
    auto in = child->take_stdin();
    co_await asio::async_write(*in, asio::buffer(std::string_view("x\n")), asio::use_awaitable);
    in.reset();
    auto o = child->take_stdout();
    auto e = child->take_stderr();
    // Braces evaluate left to right, so stdout is read before stderr; both lines are short enough
    // to wait in their pipes.
    auto result = std::pair{co_await read_line(*o), co_await read_line(*e)};
    co_await child->wait();
    co_return result;
  }());
  // Put back before the checks, so that a failure can be printed. dup2 also closes whatever still
  // sits on the number.
  for (int fd = 0; fd < 3; ++fd) {
    ::dup2(saved[fd], fd);
    ::close(saved[fd]);
  }
  EXPECT_EQ(out, "out x");
  EXPECT_EQ(err, "err x");
}

// Killing the host (no clean-up at all) still ends its children, even while a process the host
// forked holds the reaper's socket: the reaper's parent-death signal fires and it kills its tree.
TEST(ChildProcess, TheHostsDeathEndsItsChildren) {
  const char* holder = std::getenv("PLIVOR_TEST_HOLDER");
  ASSERT_TRUE(holder) << "PLIVOR_TEST_HOLDER names the child holder program";
  int out[2];
  // Close-on-exec keeps both ends out of the holder; the duplicate made on its descriptor 1 does
  // not carry the flag and stays open there.
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t host = -1;
  char* argv[] = {const_cast<char*>(holder), nullptr};
  ASSERT_EQ(::posix_spawn(&host, holder, &actions, nullptr, argv, environ), 0);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // Reading has to stop at the newline: the holder and its copy both keep the write end open, so
  // the pipe does not end while they live.
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(out[0]);
  std::istringstream words(line);
  // On an "error ..." line the first extraction fails and copy stays 0, so checking copy, which is
  // read last, covers both numbers.
  int program = 0, copy = 0;
  words >> program >> copy;
  ASSERT_GT(copy, 0) << line;
  const int reaper = std::stoi(proc_stat_field(program, 1).value_or("0"));
  EXPECT_TRUE(process_alive(program));
  // Shows that the reaper hangs directly below the process about to be killed, which its
  // parent-death signal depends on.
  EXPECT_EQ(proc_stat_field(reaper, 1), std::to_string(host));
  ::kill(host, SIGKILL);
  // The holder is this test's own child and is reaped here; how it ended is already known, so the
  // status is not looked at.
  int status = 0;
  ::waitpid(host, &status, 0);
  // The copy still holds the reaper's socket: only the parent-death signal ends the reaper.
  EXPECT_TRUE(wait_until_gone({reaper, program}));
  ::kill(copy, SIGKILL);
}

}  // namespace
}  // namespace plivor::plugins::process
