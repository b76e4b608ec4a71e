#include "core/providers/blocking_reads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/system/system_error.hpp>

#include "core/providers/tests/fake_sources.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/task.hpp"

namespace plivor::providers {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;

// Every case runs on a runtime of two scheduler and two pool threads, with the reads' strand.
class BlockingReadsTest : public ::testing::Test {
 protected:
  runtime::Runtime rt{{2, 2}};
  const boost::asio::any_io_executor strand = runtime::detail::make_task_strand(rt.executor());
  std::shared_ptr<BlockingReads> reads = BlockingReads::create(strand, rt.blocking_executor(), rt.token());
};

// A read that notes when it ran and answers `value`.
auto stamped(std::chrono::steady_clock::time_point& ran, int value) {
  return [&ran, value] {
    ran = std::chrono::steady_clock::now();
    return value;
  };
}

// Two reads asked for in the same turn of the strand. The first waits (at most 2 s) for the
// second to start: it can only when the two run as separate jobs on the pool of two threads.
struct Pair {
  std::atomic<bool> second_started{false};
  bool second_ran_during_first = false;
  std::thread::id first_thread, second_thread;

  int first() {
    first_thread = std::this_thread::get_id();
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (!second_started && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    second_ran_during_first = second_started;
    return 1;
  }
  int second() {
    second_thread = std::this_thread::get_id();
    second_started = true;
    return 2;
  }
};

// Both ways in: asked for in one turn to run now, and asked for ahead of one instant, when they
// also run no earlier than it.
TEST_F(BlockingReadsTest, ReadsOfOneSourceInOneTurnShareAJobAndOthersDoNot) {
  int cpu_memory = 0, disks = 0;
  struct Case {
    const void* first_source;
    const void* second_source;
    bool one_job;
  };
  for (const bool ahead : {false, true}) {
    for (const Case& c : {Case{&cpu_memory, &cpu_memory, true}, Case{&cpu_memory, &disks, false},
                          Case{nullptr, nullptr, false}}) {
      SCOPED_TRACE(::testing::Message() << "ahead " << ahead << ", one job " << c.one_job);
      Pair pair;
      const auto due = std::chrono::steady_clock::now() + 60ms;
      std::chrono::steady_clock::time_point started;
      auto first = [&] {
        started = std::chrono::steady_clock::now();
        return pair.first();
      };
      auto both = [&]() -> asio::awaitable<int> {
        if (!ahead) {
          auto [a, b] = co_await (reads->run(c.first_source, first) && reads->run(c.second_source, [&] { return pair.second(); }));
          co_return a * 10 + b;
        }
        auto [a, b] = co_await (reads->run_at(c.first_source, due, first) &&
                                reads->run_at(c.second_source, due, [&] { return pair.second(); }));
        co_return a * 10 + b;
      };
      auto task = rt.spawn_on(strand, both());
      EXPECT_EQ(task.wait(), 12);
      EXPECT_EQ(pair.second_ran_during_first, !c.one_job);
      if (c.one_job) {
        EXPECT_EQ(pair.first_thread, pair.second_thread);
      }
      if (ahead) {
        EXPECT_GE(started, due);
      }
    }
  }
}

// A caller stopped while its read waits for its instant ends at once and its read never runs;
// the other read of the instant still runs then, and nothing is left to hold up the pool.
TEST_F(BlockingReadsTest, ACallerStoppedBeforeItsInstantEndsAtOnceAndItsReadNeverRuns) {
  int source = 0;
  for (const bool alone : {true, false}) {
    SCOPED_TRACE(::testing::Message() << "alone " << alone);
    std::atomic<int> ran = 0;
    const auto far = std::chrono::steady_clock::now() + (alone ? 1h : 150ms);
    auto read = [&](int value) {
      return [&ran, value] {
        ran += value;
        return value;
      };
    };
    auto stopped = rt.spawn_on(strand, reads->run_at(&source, far, read(1)));
    std::optional<runtime::TaskHandle<int>> other;
    if (!alone) other = rt.spawn_on(strand, reads->run_at(&source, far, read(10)));
    std::this_thread::sleep_for(20ms);
    stopped.abort();
    // Well before the instant (an hour away when alone).
    ASSERT_TRUE(testing::eventually([&] { return stopped.is_finished(); }));
    EXPECT_THROW(stopped.wait(), boost::system::system_error);
    if (other) {
      EXPECT_EQ(other->wait(), 10);
    }
    EXPECT_EQ(ran, alone ? 0 : 10);
  }
  EXPECT_TRUE(rt.stop());  // within its deadline: no timer is left on the pool
}

TEST_F(BlockingReadsTest, AFailingReadFailsOnlyItsCaller) {
  int source = 0;
  auto both = [&]() -> asio::awaitable<std::string> {
    auto failing = [&]() -> asio::awaitable<std::string> {
      try {
        co_await reads->run(&source, []() -> int { throw std::runtime_error("no such file"); });
      } catch (const std::runtime_error& e) {
        co_return e.what();
      }
      co_return "no failure";
    };
    auto [text, value] = co_await (failing() && reads->run(&source, [] { return 7; }));
    co_return text + " " + std::to_string(value);
  };
  auto task = rt.spawn_on(strand, both());
  EXPECT_EQ(task.wait(), "no such file 7");
}

// The pool thread that sleeps for the instants reads there too: while one of its reads hangs,
// a read asked for meanwhile still runs at its own instant, on another thread of the pool.
TEST_F(BlockingReadsTest, AReadThatHangsHoldsUpNoOtherInstant) {
  int disk = 0, cpu = 0;
  std::atomic<bool> hanging{false}, release{false};
  auto hang = [&] {
    hanging = true;
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!release && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    return 1;
  };
  auto stuck = rt.spawn_on(strand, reads->run_at(&disk, std::chrono::steady_clock::now() + 30ms, hang));
  ASSERT_TRUE(testing::eventually([&] { return hanging.load(); }));
  const auto due = std::chrono::steady_clock::now() + 50ms;
  std::chrono::steady_clock::time_point ran;
  auto other = rt.spawn_on(strand, reads->run_at(&cpu, due, stamped(ran, 2)));
  EXPECT_EQ(other.wait(), 2);
  EXPECT_GE(ran, due);
  EXPECT_FALSE(release.load());
  release = true;
  EXPECT_EQ(stuck.wait(), 1);
  EXPECT_TRUE(rt.stop());
}

// An instant farther than a sleeper waits for is brought near by a pool timer, and still runs
// no earlier than it; a runtime that stops meanwhile leaves no sleeper or timer on the pool.
TEST_F(BlockingReadsTest, AFarInstantRunsOnTimeAndStopLeavesNothingOnThePool) {
  int source = 0;
  const auto due = std::chrono::steady_clock::now() + 6s;
  std::chrono::steady_clock::time_point ran;
  auto far = rt.spawn_on(strand, reads->run_at(&source, due, stamped(ran, 3)));
  EXPECT_EQ(far.wait(), 3);
  EXPECT_GE(ran, due);
  EXPECT_LT(ran, due + 1s);
  // Its sleeper lingers for the next read, an hour away now: stop ends both.
  auto later = rt.spawn_on(strand, reads->run_at(&source, std::chrono::steady_clock::now() + 1h, [] { return 4; }));
  std::this_thread::sleep_for(20ms);
  const auto stopping = std::chrono::steady_clock::now();
  EXPECT_TRUE(rt.stop());
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 2s);
  EXPECT_TRUE(later.is_finished());
}

}  // namespace
}  // namespace plivor::providers
