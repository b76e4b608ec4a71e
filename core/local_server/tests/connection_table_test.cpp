// The table's choice at the bound: which connection is replaced, when a new one is refused, and
// that a burst of refusals is warned once.
#include "core/local_server/connection_table.hpp"

#include "core/logging/capture.hpp"
#include "core/runtime/runtime.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <thread>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plivor::local_server {
namespace {

using namespace std::chrono_literals;
namespace net = boost::asio;

// A connection that waits until it is aborted.
net::awaitable<void> parked() {
  net::steady_timer timer(co_await net::this_coro::executor, std::chrono::hours(1));
  co_await timer.async_wait(net::use_awaitable);
}

constexpr std::string_view kTarget = "plivor_core::test";
constexpr std::string_view kRefusing = "refusing new connections: every open connection is serving a request";

struct Open {
  std::shared_ptr<ConnectionState> state;
  runtime::TaskHandle<void> task;
};

TEST(ConnectionTable, ReplacesTheLongestWaitingAndRefusesWhenAllServe) {
  logging::ScopedCapture capture;
  runtime::Runtime rt({2, 1});
  ConnectionTable table(kTarget, 3, 0ms);
  std::vector<Open> open;
  auto add = [&] {
    auto state = table.admit();
    if (!state) return false;
    auto task = rt.spawn(parked());
    table.add(state, task);
    open.push_back({state, task});
    return true;
  };
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(add());
  open[0].state->serving();
  open[2].state->serving();
  open[1].state->awaiting_head();  // between two requests: it may be replaced

  ASSERT_TRUE(add());  // replaces [1], the only one waiting for a head
  EXPECT_THROW(open[1].task.wait(), boost::system::system_error);
  EXPECT_FALSE(open[0].task.is_finished());
  EXPECT_FALSE(open[2].task.is_finished());
  EXPECT_EQ(table.size(), 3u);

  open[3].state->serving();
  EXPECT_FALSE(add());  // every one serves
  EXPECT_FALSE(add());
  EXPECT_EQ(capture.find(kTarget, kRefusing).size(), 1u);  // one burst, one warning

  open[0].task.abort();  // a connection ends: room again, and a later burst warns again
  EXPECT_THROW(open[0].task.wait(), boost::system::system_error);
  ASSERT_TRUE(add());
  open[4].state->serving();
  EXPECT_FALSE(add());
  auto warned = capture.find(kTarget, kRefusing);
  ASSERT_EQ(warned.size(), 2u);
  EXPECT_EQ(warned[0].level, logging::Level::warn);
  EXPECT_EQ(warned[0].fields.dump(), R"({"limit":3})");

  for (auto& task : table.take_all()) task.abort();
  EXPECT_EQ(table.size(), 0u);
}

// At the bound the connection whose last complete request head is oldest gives way, not the one
// waiting longest for its next head: one that keeps sending is no more busy than one that sent
// once long ago.
TEST(ConnectionTable, TheOldestLastRequestGivesWay) {
  runtime::Runtime rt({2, 1});
  ConnectionTable table(kTarget, 3, 0ms);
  std::vector<Open> open;
  for (int i = 0; i < 3; ++i) {
    auto state = table.admit();
    ASSERT_TRUE(state);
    auto task = rt.spawn(parked());
    table.add(state, task);
    open.push_back({state, task});
  }
  Open &slow = open[0], &quick = open[1], &busy = open[2];
  slow.state->serving();  // a request whose answer took a while
  std::this_thread::sleep_for(2ms);
  quick.state->serving();  // a later request, answered at once
  std::this_thread::sleep_for(2ms);
  quick.state->awaiting_head();
  std::this_thread::sleep_for(2ms);
  slow.state->awaiting_head();  // waiting for its next head for less time than `quick`
  busy.state->serving();
  ASSERT_TRUE(table.admit());
  EXPECT_THROW(slow.task.wait(), boost::system::system_error);
  EXPECT_FALSE(quick.task.is_finished());
  EXPECT_FALSE(busy.task.is_finished());
  for (auto& task : table.take_all()) task.abort();
}

// A table full a moment ago is still said to have been, once its connections have ended.
TEST(ConnectionTable, FullnessIsRememberedAfterItEnds) {
  runtime::Runtime rt({2, 1});
  ConnectionTable table(kTarget, 8, 0ms);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(table.full_since(before));
  std::vector<runtime::TaskHandle<void>> tasks;
  for (int i = 0; i < 8; ++i) {
    auto state = table.admit();
    ASSERT_TRUE(state);
    tasks.push_back(rt.spawn(parked()));
    table.add(state, tasks.back());
  }
  for (auto& task : tasks) {
    task.abort();
    EXPECT_THROW(task.wait(), boost::system::system_error);
  }
  EXPECT_TRUE(table.has_room());  // drops the ended ones
  EXPECT_EQ(table.size(), 0u);
  EXPECT_FALSE(table.full());
  EXPECT_TRUE(table.full_since(before));
  EXPECT_FALSE(table.full_since(std::chrono::steady_clock::now() + 1ms));
}

TEST(ConnectionTable, AWaitWithinTheGraceIsNotReplaced) {
  runtime::Runtime rt({2, 1});
  ConnectionTable table(kTarget, 1, std::chrono::hours(1));
  auto first = table.admit();
  ASSERT_TRUE(first);
  auto task = rt.spawn(parked());
  table.add(first, task);
  EXPECT_EQ(table.admit(), nullptr);  // it has waited for its head for less than the grace
  EXPECT_FALSE(task.is_finished());
  task.abort();
}

TEST(ConnectionTable, AClientsIdleConnectionKeepsItsPlaceLongerAndABurstEndsWithItsCount) {
  logging::ScopedCapture capture;
  runtime::Runtime rt({2, 1});
  // A new connection may replace a fresh one at once, an idle one between requests not for an hour.
  ConnectionTable table(kTarget, 8, 0ms, std::chrono::hours(1));
  std::vector<Open> open;
  for (int i = 0; i < 8; ++i) {
    auto state = table.admit();
    ASSERT_TRUE(state);
    auto task = rt.spawn(parked());
    table.add(state, task);
    state->serving();
    state->awaiting_head();  // served once, idle now: its client may send on it any moment
    open.push_back({state, task});
  }
  EXPECT_TRUE(table.full());
  EXPECT_FALSE(table.has_room());
  EXPECT_EQ(table.admit(), nullptr);
  EXPECT_EQ(table.admit(), nullptr);
  for (const auto& o : open) EXPECT_FALSE(o.task.is_finished());  // no idle connection was reset
  open[3].state->closing();  // answered for the last time: it may go at once
  EXPECT_TRUE(table.has_room());
  ASSERT_TRUE(table.admit());
  EXPECT_THROW(open[3].task.wait(), boost::system::system_error);
  EXPECT_EQ(capture.find(kTarget, kRefusing).size(), 1u);
  auto counted = capture.find(kTarget, "admitting new connections again after refusing some");
  ASSERT_EQ(counted.size(), 1u);
  EXPECT_EQ(counted[0].fields.dump(), R"({"refused":2,"limit":8})");
  for (auto& task : table.take_all()) task.abort();
  for (auto& o : open) o.task.abort();
  EXPECT_FALSE(table.full());
}

// A connected pair of stream sockets, closed with the test.
struct Pair {
  int fd[2] = {-1, -1};
  Pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
  ~Pair() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  void send(const char* text) { EXPECT_GT(::write(fd[1], text, std::char_traits<char>::length(text)), 0); }
};

TEST(ConnectionTable, WhatArrivedIsSeenWithoutBeingRead) {
  Pair quiet, sent, hung_up, sent_then_hung_up;
  sent.send("GET");
  ::shutdown(hung_up.fd[1], SHUT_WR);
  sent_then_hung_up.send("G");
  ::shutdown(sent_then_hung_up.fd[1], SHUT_WR);
  struct Case {
    int fd;
    Arrived expected;
  } cases[] = {{quiet.fd[0], Arrived::nothing}, {sent.fd[0], Arrived::bytes}, {hung_up.fd[0], Arrived::closed},
               {sent_then_hung_up.fd[0], Arrived::bytes}, {-1, Arrived::nothing}};
  for (const auto& c : cases) {
    EXPECT_EQ(arrived(c.fd), c.expected) << c.fd;
    EXPECT_EQ(arrived(c.fd), c.expected) << c.fd;  // looking took nothing
  }
  char got[4] = {};
  EXPECT_EQ(::read(sent.fd[0], got, sizeof got), 3);
  EXPECT_EQ(std::string(got, 3), "GET");
}

// A connection left in the listen backlog is known by when it was made, not by its accept.
TEST(ConnectionTable, ASilentConnectionIsDatedFromItsHandshake) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  const auto before = std::chrono::steady_clock::now();
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::this_thread::sleep_for(300ms);  // left in the backlog
  const int accepted = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  const auto made = last_heard(accepted);
  EXPECT_LE(made, std::chrono::steady_clock::now() - 250ms);
  EXPECT_GE(made, before - 50ms);  // the kernel counts in ticks of a few milliseconds
  const auto now = std::chrono::steady_clock::now();
  EXPECT_GE(last_heard(-1), now);
  for (int fd : {accepted, client, listener}) ::close(fd);
}

TEST(ConnectionTable, ANewcomerThatMayNotReplaceWaitsAndBytesUnreadKeepAConnection) {
  logging::ScopedCapture capture;
  runtime::Runtime rt({2, 1});
  ConnectionTable table(kTarget, 2, 0ms);
  Pair sockets[2];
  std::vector<Open> open;
  for (auto& p : sockets) {
    auto state = table.try_admit(false);
    ASSERT_TRUE(state);  // below the bound nothing is replaced either way
    state->watch(p.fd[0]);
    auto task = rt.spawn(parked());
    table.add(state, task);
    open.push_back({state, task});
  }
  // Both wait for their first head past the grace: replaceable, but not for one that may not.
  EXPECT_TRUE(table.has_room());
  EXPECT_EQ(table.try_admit(false), nullptr);
  EXPECT_EQ(table.try_admit(false), nullptr);
  for (const auto& o : open) EXPECT_FALSE(o.task.is_finished());
  EXPECT_TRUE(capture.find(kTarget, kRefusing).empty());  // waiting is not being refused

  // The older one's request has come, its task has not read it yet: the younger one goes.
  sockets[0].send("POST /mcp HTTP/1.1\r\n");
  auto state = table.try_admit(true);
  ASSERT_TRUE(state);
  EXPECT_THROW(open[1].task.wait(), boost::system::system_error);
  EXPECT_FALSE(open[0].task.is_finished());
  auto task = rt.spawn(parked());
  table.add(state, task);
  state->serving();
  open.push_back({state, task});

  // Neither may go now: refused, counted once the burst ends.
  EXPECT_FALSE(table.has_room());
  EXPECT_EQ(table.try_admit(true), nullptr);
  table.refuse();
  table.refuse();
  EXPECT_EQ(capture.find(kTarget, kRefusing).size(), 1u);
  open[0].state->closing();  // closing lets go of its socket: bytes left in it keep it no longer
  ASSERT_TRUE(table.try_admit(false) == nullptr);
  ASSERT_TRUE(table.try_admit(true));
  EXPECT_THROW(open[0].task.wait(), boost::system::system_error);
  auto counted = capture.find(kTarget, "admitting new connections again after refusing some");
  ASSERT_EQ(counted.size(), 1u);
  EXPECT_EQ(counted[0].fields.dump(), R"({"refused":2,"limit":2})");
  for (auto& t : table.take_all()) t.abort();
  for (auto& o : open) o.task.abort();
}

TEST(ConnectionTable, RefusalsUnderWayAreBounded) {
  ConnectionTable table(kTarget, 8, 0ms);
  int begun = 0;
  while (begun < 100 && table.begin_refusal()) ++begun;
  EXPECT_EQ(begun, 3);  // a quarter of the bound, plus one
  table.end_refusal();
  EXPECT_TRUE(table.begin_refusal());
  EXPECT_FALSE(table.begin_refusal());
}

// The descriptor room of a server: the soft limit raised toward the hard one for the wanted
// connections and 512 more; when the hard limit is too low, only the descriptors left beside the
// 512, none when there are none.
// In a child process each: a hard limit once lowered stays lowered.
TEST(DescriptorRoom, RaisesTheSoftLimitOrBoundsTheConnections) {
  struct Case {
    rlim_t soft, hard;
    std::size_t room;
    rlim_t soft_after;
  } cases[] = {{600, 4000, 1024, 1536}, {2000, 4000, 1024, 2000}, {600, 1200, 688, 1200}, {500, 600, 88, 600},
               {300, 400, 0, 400},     {512, 512, 0, 512}};
  for (const auto& c : cases) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      rlimit limit{c.soft, c.hard};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(3);  // a hard limit above this machine's
      const std::size_t room = descriptor_room(1024);
      ::getrlimit(RLIMIT_NOFILE, &limit);
      ::_exit(room == c.room && limit.rlim_cur == c.soft_after ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) continue;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.soft << "/" << c.hard << ": " << status;
  }
}

}  // namespace
}  // namespace plivor::local_server
