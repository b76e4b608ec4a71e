#include "core/runtime/runtime.hpp"

#include "core/runtime/broadcast_channel.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/queue.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace plivor::runtime {
namespace {

using namespace std::chrono_literals;

boost::asio::awaitable<bool> blocking_runs_elsewhere(Runtime& rt) {
  const auto here = std::this_thread::get_id();
  auto there = co_await rt.run_blocking([] { return std::this_thread::get_id(); });
  co_return here != there;
}

boost::asio::awaitable<std::string> blocking_failure(Runtime& rt) {
  try {
    co_await rt.run_blocking([] { throw std::runtime_error("disk on fire"); });
  } catch (const std::exception& e) {
    co_return e.what();
  }
  co_return "no error";
}

TEST(Runtime, RunsBlockingWorkOnItsOwnPool) {
  Runtime rt;
  EXPECT_GE(rt.thread_count(), 2u);
  EXPECT_TRUE(rt.spawn(blocking_runs_elsewhere(rt)).wait());
  EXPECT_EQ(rt.spawn(blocking_failure(rt)).wait(), "disk on fire");
}

boost::asio::awaitable<int> blocking_then_wait(Runtime& rt, std::atomic<bool>& finished) {
  const int value = co_await rt.run_blocking([&finished] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    finished = true;
    return 7;
  });
  co_await system_clock().sleep_for(24h);
  co_return value;
}

// An abort that arrives while the blocking work runs waits for it, then ends the task at its
// next wait; it once ended the process from a pool thread.
TEST(Runtime, AbortDuringBlockingWorkWaitsForIt) {
  Runtime rt({2, 2});
  std::atomic<bool> finished = false;
  auto task = rt.spawn(blocking_then_wait(rt, finished));
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  task.abort();
  EXPECT_THROW(task.wait(), boost::system::system_error);
  EXPECT_TRUE(finished);
}

boost::asio::awaitable<void> serve_forever(CancellationToken token) {
  co_await token.wait();
}

TEST(Runtime, StopCancelsTasksAndJoinsThreads) {
  auto rt = std::make_unique<Runtime>(RuntimeOptions{.threads = 2, .blocking_threads = 2});
  auto sleeper = rt->spawn(system_clock().sleep_for(24h));
  auto service = rt->spawn(serve_forever(rt->token()));
  EXPECT_TRUE(rt->stop());
  EXPECT_TRUE(rt->stopping());
  EXPECT_TRUE(sleeper.is_finished());
  EXPECT_TRUE(sleeper.error());
  EXPECT_TRUE(service.is_finished());
  EXPECT_FALSE(service.error());  // ended by the token, cleanly
  EXPECT_TRUE(rt->stop());        // idempotent
  // Spawning after stop never runs the task; its handle does not hang.
  auto late = rt->spawn(system_clock().sleep_for(1ms));
  rt.reset();
  EXPECT_TRUE(late.is_finished());
  EXPECT_TRUE(late.error());
}

boost::asio::awaitable<long> sum_broadcast(BroadcastChannel<int>::Receiver rx) {
  long sum = 0;
  int last = 0;
  for (;;) {
    auto r = co_await rx.recv();
    if (!r) {
      if (std::holds_alternative<Closed>(r.error())) co_return sum;
      ADD_FAILURE() << "lagged with room for every message";
      co_return -1;
    }
    EXPECT_GT(*r, last);  // in order
    last = *r;
    sum += *r;
  }
}

boost::asio::awaitable<void> feed(BoundedQueue<int>& q, int from, int count) {
  for (int i = from; i < from + count; ++i) EXPECT_TRUE(co_await q.send(i));
}

boost::asio::awaitable<long> drain_queue(BoundedQueue<int>& q) {
  long sum = 0;
  for (;;) {
    auto r = co_await q.recv();
    if (!r) co_return sum;
    sum += *r;
  }
}

// Many threads at once: nothing lost, nothing doubled, no data race (run under the sanitizers).
TEST(Runtime, ChannelsAcrossSchedulerThreads) {
  Runtime rt({.threads = 4, .blocking_threads = 2});
  constexpr int kMessages = 2000;
  constexpr long kSum = long(kMessages) * (kMessages + 1) / 2;
  {
    BroadcastChannel<int> ch(kMessages);
    std::vector<TaskHandle<long>> readers;
    for (int i = 0; i < 3; ++i) readers.push_back(rt.spawn(sum_broadcast(ch.subscribe())));
    for (int i = 1; i <= kMessages; ++i) EXPECT_EQ(ch.send(i), 3u);
    ch.close();
    for (auto& r : readers) EXPECT_EQ(r.wait(), kSum);
  }
  {
    BoundedQueue<int> q(4);
    std::vector<TaskHandle<void>> producers;
    for (int p = 0; p < 4; ++p) producers.push_back(rt.spawn(feed(q, 1 + p * kMessages / 4, kMessages / 4)));
    std::vector<TaskHandle<long>> consumers;
    for (int c = 0; c < 3; ++c) consumers.push_back(rt.spawn(drain_queue(q)));
    for (auto& p : producers) p.wait();
    q.close();
    long total = 0;
    for (auto& c : consumers) total += c.wait();
    EXPECT_EQ(total, kSum);
  }
}

TEST(Runtime, AbortRacingCompletionIsSafe) {
  Runtime rt({.threads = 4, .blocking_threads = 2});
  std::vector<TaskHandle<void>> tasks;
  for (int i = 0; i < 200; ++i) tasks.push_back(rt.spawn(system_clock().sleep_for(std::chrono::microseconds(i % 7))));
  for (auto& t : tasks) t.abort();
  for (auto& t : tasks) {
    try {
      t.wait();
    } catch (const boost::system::system_error& e) {
      EXPECT_EQ(e.code(), boost::asio::error::operation_aborted);
    }
  }
}

boost::asio::awaitable<std::thread::id> thread_of_task() { co_return std::this_thread::get_id(); }

boost::asio::awaitable<int> echo_across(BoundedQueue<int>& to_loop, BoundedQueue<int>& back) {
  auto item = co_await to_loop.recv();
  co_await back.send(item.value() + 1);
  co_return 0;
}

// The session loop is one thread of its own: every task there runs on it, items cross to and
// from the scheduler's tasks, and stop() aborts a task parked there and joins the thread.
TEST(Runtime, SessionLoopRunsOnOneThreadOfItsOwn) {
  Runtime rt({.threads = 2, .blocking_threads = 1, .session_loop = true});
  EXPECT_EQ(rt.thread_count(), 2u);
  const auto loop_thread = rt.spawn_on(rt.session_executor(), thread_of_task()).wait();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(rt.spawn_on(rt.session_executor(), thread_of_task()).wait(), loop_thread);
    EXPECT_NE(rt.spawn(thread_of_task()).wait(), loop_thread);
  }
  BoundedQueue<int> to_loop(1), back(1);
  auto echo = rt.spawn_on(rt.session_executor(), echo_across(to_loop, back));
  auto exchange = [](BoundedQueue<int>& to_loop, BoundedQueue<int>& back) -> boost::asio::awaitable<int> {
    co_await to_loop.send(41);
    auto answer = co_await back.recv();
    co_return answer.value();
  };
  EXPECT_EQ(rt.spawn(exchange(to_loop, back)).wait(), 42);
  EXPECT_EQ(echo.wait(), 0);

  auto parked = rt.spawn_on(rt.session_executor(), [] () -> boost::asio::awaitable<void> {
    co_await system_clock().sleep_for(24h);
  }());
  EXPECT_TRUE(rt.stop(2s));
  EXPECT_THROW(parked.wait(), boost::system::system_error);
}

// Tasks spawned outside the runtime's tracking are still parked when it is destroyed. A scheduler
// task owning a queue that a session-loop task waits on wakes that waiter as its frame is torn
// down: the session loop must still exist then (and the reverse).
TEST(Runtime, ParkedTasksOfBothLoopsAreTornDownWhileBothExist) {
  for (const bool queue_on_scheduler : {true, false}) {
    SCOPED_TRACE(queue_on_scheduler ? "queue owned on the scheduler" : "queue owned on the session loop");
    {
      Runtime rt({.threads = 1, .blocking_threads = 1, .session_loop = true});
      auto owner_ex = queue_on_scheduler ? rt.executor() : rt.session_executor();
      auto waiter_ex = queue_on_scheduler ? rt.session_executor() : rt.executor();
      auto queue = std::make_shared<BoundedQueue<int>>(1);
      boost::asio::co_spawn(
          waiter_ex, [](BoundedQueue<int>& q) -> boost::asio::awaitable<void> { (void)co_await q.recv(); }(*queue),
          boost::asio::detached);
      // Each loop has one thread: a task spawned after the waiter runs once it has parked.
      (void)rt.spawn_on(waiter_ex, thread_of_task()).wait();
      boost::asio::co_spawn(
          owner_ex,
          [](std::shared_ptr<BoundedQueue<int>> owned) -> boost::asio::awaitable<void> {
            // Parked with the queue's last reference in its frame.
            (void)owned;
            boost::asio::steady_timer never(co_await boost::asio::this_coro::executor, 24h);
            co_await never.async_wait(boost::asio::use_awaitable);
          }(std::move(queue)),
          boost::asio::detached);
      (void)rt.spawn_on(owner_ex, thread_of_task()).wait();
      // The untracked timer keeps the scheduler busy, so stop() ends it hard.
      EXPECT_FALSE(rt.stop(50ms));
    }
  }
}

TEST(Runtime, WithoutSessionLoopSessionsRunOnTheScheduler) {
  Runtime rt({.threads = 1, .blocking_threads = 1});
  const auto scheduler_thread = rt.spawn(thread_of_task()).wait();
  EXPECT_EQ(rt.spawn_on(rt.session_executor(), thread_of_task()).wait(), scheduler_thread);
}

}  // namespace
}  // namespace plivor::runtime
