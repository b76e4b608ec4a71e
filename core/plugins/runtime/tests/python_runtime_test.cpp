#include "core/plugins/runtime/python_runtime.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/plugins/runtime/process_command.hpp"
#include "core/plugins/runtime/tests/run_support.hpp"
#include "core/runtime/task.hpp"

namespace plivor::plugins {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace plivor::plugins::testing;
using namespace asio::experimental::awaitable_operators;
using State = RuntimeStatus::State;

}  // namespace

// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in the namespace of
// RuntimeStatus itself. Inside the unnamed namespace it would not be found, and failed comparisons
// would not show the JSON form.
void PrintTo(const RuntimeStatus& s, std::ostream* os) { *os << serialize_runtime_status(s); }

namespace {

// A missing file counts as 0 lines, because the first getline already fails; a last line without a
// newline still counts.
std::size_t count_lines(const fs::path& p) {
  std::ifstream in(p);
  std::size_t n = 0;
  for (std::string l; std::getline(in, l);) ++n;
  return n;
}

TEST(RuntimeStatus, JsonFormAndClassification) {
  // An installing status without detail writes null instead of dropping the key, and quotes and
  // line breaks in the texts have to come out escaped.
  const std::pair<RuntimeStatus, std::string> forms[] = {
      {RuntimeStatus::absent(), R"({"state":"absent"})"},
      {RuntimeStatus::ready(), R"({"state":"ready"})"},
      {RuntimeStatus::installing(), R"({"state":"installing","detail":null})"},
      {RuntimeStatus::installing("Downloading \"x\""), R"({"state":"installing","detail":"Downloading \"x\""})"},
      {RuntimeStatus::failed("a\nb", RuntimeFailureKind::offline), R"({"state":"failed","message":"a\nb","kind":"offline"})"},
      {RuntimeStatus::failed("x", RuntimeFailureKind::uv_missing), R"({"state":"failed","message":"x","kind":"uvMissing"})"},
      {RuntimeStatus::failed("x", RuntimeFailureKind::other), R"({"state":"failed","message":"x","kind":"other"})"},
  };
  for (const auto& [status, json] : forms) EXPECT_EQ(serialize_runtime_status(status), json);

  // Matching ignores case, as the NETWORK and TIMED OUT rows show, and a text that matches
  // nothing, the empty one included, falls back to other.
  const std::pair<std::string, RuntimeFailureKind> texts[] = {
      {"error: dns error: failed to lookup address", RuntimeFailureKind::offline},
      {"NETWORK unreachable", RuntimeFailureKind::offline},
      {"request TIMED OUT", RuntimeFailureKind::offline},
      {"Connection refused (os error 111)", RuntimeFailureKind::offline},
      {"error sending request for url", RuntimeFailureKind::offline},
      {"Failed to fetch: `https://x`", RuntimeFailureKind::offline},
      {"error: no such version", RuntimeFailureKind::other},
      {"", RuntimeFailureKind::other},
  };
  for (const auto& [text, kind] : texts) EXPECT_EQ(classify_download_error(text), kind) << text;
  EXPECT_EQ(failure_kind_log_name(RuntimeFailureKind::uv_missing), "UvMissing");
}

TEST(RuntimeStatus, SearchAtCreation) {
  struct Case {
    std::vector<std::string> files;  // relative to the install folder
    bool ready;
  };
  // A match needs a folder named for cpython 3.14 in lower case with an interpreter file inside,
  // in the Unix or the Windows layout. The fourth row fails on both folders: one has the wrong
  // version, the other the wrong case. The fifth shows that a 3.14 folder without an interpreter
  // does not end the search.
  const Case cases[] = {
      {{}, false},
      {{"cpython-3.14.0-linux-x86_64-gnu/bin/python3"}, true},
      {{"cpython-3.14.2-windows-x86_64-none/python.exe"}, true},
      {{"cpython-3.13.1-linux-x86_64-gnu/bin/python3", "CPython-3.14.0-linux/bin/python3"}, false},
      {{"cpython-3.14.0-linux-x86_64-gnu/README", "cpython-3.14.1-linux-x86_64-gnu/bin/python3"}, true},
      {{"cpython-3.14.0-linux-x86_64-gnu/bin/python3/inner"}, false},  // a folder is no interpreter
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& f : c.files) {
      // Only the parents are made as folders, so the last row turns python3 into a folder that
      // holds inner.
      fs::create_directories((dir.path() / f).parent_path());
      std::ofstream(dir.path() / f) << "";
    }
    auto rt = ManagedPythonRuntime::create(dir.path(), std::nullopt);
    EXPECT_EQ(rt->current_status().state, c.ready ? State::ready : State::absent) << ::testing::PrintToString(c.files);
  }
  auto missing = ManagedPythonRuntime::create("/nonexistent/plivor/tools", std::nullopt);
  EXPECT_EQ(missing->current_status(), RuntimeStatus::absent());
}

TEST(ManagedPythonRuntime, ThreeWaitersCauseOneInstall) {
  TempDir dir;
  ScopedEnv log("PLIVOR_UV_LOG", (dir.path() / "uv.log").string());
  ScopedEnv fail("PLIVOR_UV_FAIL", std::nullopt);
  auto rt = ManagedPythonRuntime::create(dir.path() / "tools", uv_stand_in());
  auto updates = rt->subscribe_status();
  // The closure is a temporary that lives until run_async returns, which keeps its captures valid
  // for the whole coroutine.
  auto results = run_async([&]() -> asio::awaitable<std::vector<RuntimeStatus>> {
    auto ex = co_await asio::this_coro::executor;
    std::vector<runtime::TaskHandle<RuntimeStatus>> tasks;
    // All three are spawned before the first join, so they can wait for the same install; awaiting
    // them in turn would let the later ones just find a ready runtime.
    for (int i = 0; i < 3; ++i) tasks.push_back(runtime::spawn(ex, rt->provision()));
    std::vector<RuntimeStatus> out;
    for (auto& t : tasks) out.push_back(co_await t.join());
    co_return out;
  }());
  for (const auto& r : results) EXPECT_EQ(r, RuntimeStatus::ready());
  EXPECT_EQ(count_lines(dir.path() / "uv.log"), 1u);
  EXPECT_EQ(rt->finished_attempts(), 1u);
  EXPECT_TRUE(find_managed_python(dir.path() / "tools"));

  std::vector<RuntimeStatus> seen;
  while (auto s = updates.try_recv()) seen.push_back(*s);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), RuntimeStatus::installing());
  EXPECT_EQ(seen[1], RuntimeStatus::installing("Searching for Python versions matching: Python 3.14"));
  EXPECT_EQ(seen.back(), RuntimeStatus::ready());

  // Once ready, nothing more is run.
  EXPECT_EQ(run_async(rt->provision()), RuntimeStatus::ready());
  EXPECT_EQ(count_lines(dir.path() / "uv.log"), 1u);
}

TEST(ManagedPythonRuntime, FailureKinds) {
  TempDir dir;
  const std::string spawn_error = "failed to spawn uv: No such file or directory";
  struct Case {
    std::optional<std::string> fail_mode;
    std::optional<std::string> flood;
    std::optional<fs::path> uv;
    RuntimeStatus expected;
    bool installing_first;
  };
  const Case cases[] = {
      {"install=offline", "install=stderr:6", uv_stand_in(),  // the message keeps the last 8 lines
       RuntimeStatus::failed("progress line 2\nprogress line 3\nprogress line 4\nprogress line 5\n"
                             "error: Failed to download distribution for step `install`\n"
                             "Caused by: Request failed after 3 retries\n"
                             "Caused by: error sending request for url (https://files.example.invalid/)\n"
                             "Caused by: dns error: failed to lookup address information: Name or service not known",
                             RuntimeFailureKind::offline),
       true},
      {"install=silent", std::nullopt, uv_stand_in(),
       RuntimeStatus::failed("uv python install exited with exit code: 2", RuntimeFailureKind::other), true},
      {std::nullopt, std::nullopt, std::nullopt, RuntimeStatus::failed(uv_missing_text(), RuntimeFailureKind::uv_missing), false},
      {std::nullopt, std::nullopt, dir.path() / "missing-uv", RuntimeStatus::failed(spawn_error, RuntimeFailureKind::other), true},
  };
  for (const auto& c : cases) {
    ScopedEnv fail("PLIVOR_UV_FAIL", c.fail_mode);
    ScopedEnv flood("PLIVOR_UV_FLOOD", c.flood);
    std::optional<ScopedEnv> no_uv_on_path;  // the stand-in itself needs python3 on PATH
    if (!c.uv) no_uv_on_path.emplace("PATH", (dir.path() / "empty").string());
    // The cases share one tools folder, which works only while none of them installs an
    // interpreter: create would find it and begin as ready.
    auto rt = ManagedPythonRuntime::create(dir.path() / "tools", c.uv);
    auto updates = rt->subscribe_status();
    EXPECT_EQ(run_async(rt->provision()), c.expected);
    EXPECT_EQ(rt->current_status(), c.expected);
    auto first = updates.try_recv();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->state == State::installing, c.installing_first) << c.expected.message;
  }
}

TEST(ManagedPythonRuntime, WaitingPluginsRetryWithGrowingDelaysUntilStopped) {
  TempDir dir;
  ScopedEnv no_uv_on_path("PATH", (dir.path() / "empty").string());
  runtime::ManualClock clock;
  auto rt = ManagedPythonRuntime::create(dir.path() / "tools", std::nullopt, clock);
  std::mutex m;
  std::vector<std::string> published;
  ControlSlot stop;
  bool result = run_async(
      [&]() -> asio::awaitable<bool> {
        auto ends = ControlChannel::make(co_await asio::this_coro::executor, control_channel_capacity);
        stop.put(ends.senders[0]);
        co_return co_await wait_for_python_runtime(
            *rt, "clock",
            [&](std::string_view text) {
              std::lock_guard lock(m);
              published.emplace_back(text);
            },
            ends.receiver, clock);
      }(),
      [&](auto&) {
        ControlSlot::Lease lease{stop};
        ASSERT_TRUE(stop.wait(1));
        auto await_sleeper = [&] {
          for (int i = 0; i < 2000 && clock.sleepers() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          ASSERT_EQ(clock.sleepers(), 1u);
        };
        // A sleeper has to be registered before the clock moves, or the advance would not count
        // towards its delay.
        await_sleeper();
        clock.advance(std::chrono::seconds(14));
        EXPECT_EQ(clock.sleepers(), 1u);  // 15 s have not passed yet
        clock.advance(std::chrono::seconds(1));
        // Waiting for the second attempt first makes sure that the sleeper found next is the 30 s
        // delay and not the one just ended.
        for (int i = 0; i < 2000 && rt->finished_attempts() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        await_sleeper();
        clock.advance(std::chrono::seconds(29));
        EXPECT_EQ(rt->finished_attempts(), 2u);  // the second delay is 30 s
        EXPECT_TRUE(stop.at(0).try_send(control::Stop{}));
      });
  // False means that the wait was ended by Stop before a runtime was ready.
  EXPECT_FALSE(result);
  const std::string waiting = "waiting for the Python runtime: " + uv_missing_text();
  const std::vector<std::string> expected = {"waiting for the Python runtime: downloading", waiting, waiting};
  EXPECT_EQ(published, expected);  // the second cycle starts from `failed`: no "downloading"
}

}  // namespace
}  // namespace plivor::plugins
