// The worker handle against a queue-only stand-in for the thread: the caller's three refusals
// and a plain answer.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "core/audio/audio_worker.hpp"
#include "core/runtime/tests/test_support.hpp"

namespace plivor::audio {
namespace {

namespace asio = boost::asio;
using runtime::testing::settle;
using runtime::testing::start;

// Only one sender of the plugin's queue is kept; the other ends go when this returns, as nothing
// here reads lines meant for the plugin.
AudioCallContext test_context(asio::io_context& io) {
  auto stdin_queue = plugins::StdinQueue::make(io.get_executor(), plugins::stdin_queue_capacity);
  return AudioCallContext{"clock", "/tmp/none", "/tmp/none-data", 3,
                          plugins::RpcClient(std::move(stdin_queue.senders[0]), std::make_shared<plugins::PendingTable>()),
                          plugins::CancellationToken()};
}

TEST(AudioQueueTest, AnswersTimesOutDropsAndRefusesWhenFull) {
  asio::io_context io;
  runtime::ManualClock clock;
  auto [worker, requests] = make_audio_queue(clock);

  auto answered = start(io, worker.request(test_context(io), "audio.status", {{"playbackId", "a"}}, false));
  // Lets the request's coroutine reach the queue before the test takes from it.
  settle(io);
  auto [wait, first] = requests.try_recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->method, "audio.status");
  EXPECT_EQ(first->context.session_id, 3u);
  EXPECT_FALSE(first->notification_sound);
  first->reply.send(nlohmann::json{{"state", "playing"}});
  settle(io);
  ASSERT_TRUE(answered->done);
  EXPECT_EQ(**answered->value, (nlohmann::json{{"state", "playing"}}));

  auto dropped = start(io, worker.request(test_context(io), "audio.stop", {}, true));
  settle(io);
  {
    // The request must die with this block: destroying it with its reply unsent is what tells the
    // caller that the worker has stopped.
    auto taken = requests.try_recv();
    ASSERT_TRUE(taken.second);
    EXPECT_TRUE(taken.second->notification_sound);
  }  // dropped unanswered
  settle(io);
  ASSERT_TRUE(dropped->done);
  EXPECT_EQ(dropped->value->error(), "audio worker stopped");

  auto late = start(io, worker.request(test_context(io), "audio.pause", {}, false));
  settle(io);
  // The limit is 5000 ms on the manual clock: the caller still waits at 4999 and is refused at
  // 4999 + 1.
  clock.advance(std::chrono::milliseconds(4999));
  settle(io);
  EXPECT_FALSE(late->done);
  clock.advance(std::chrono::milliseconds(1));
  settle(io);
  ASSERT_TRUE(late->done);
  EXPECT_EQ(late->value->error(), "audio worker timed out; query playback status before retrying");
  // The request stays queued; its caller has gone.
  auto expired = requests.try_recv();
  ASSERT_TRUE(expired.second);
  EXPECT_FALSE(expired.second->reply.receiver_alive());

  std::vector<std::shared_ptr<runtime::testing::Started<AudioReply>>> waiting;
  // The queue is empty again here, since the expired request was taken out. It holds 64, so
  // requests 0 to 63 wait and the one at index 64 is refused without the clock moving.
  for (int i = 0; i < 65; ++i) waiting.push_back(start(io, worker.request(test_context(io), "audio.status", {}, false)));
  settle(io);
  EXPECT_FALSE(waiting[63]->done);
  ASSERT_TRUE(waiting[64]->done);
  EXPECT_EQ(waiting[64]->value->error(), "audio worker is busy or unavailable; retry later");
  // Times out the 64 requests still waiting, so that their coroutines can finish while the queue
  // and the clock exist.
  clock.advance(std::chrono::seconds(5));
  settle(io);
}

}  // namespace
}  // namespace plivor::audio
