/*
 * Exercises the capture channel and its error texts on a single thread, with a clock that moves
 * only when a test advances it. Each request runs as a coroutine on an io_context and leaves its
 * result in a shared record. The tests move things forward by hand: they start requests, play the
 * receiving side or the clock, pump the context, and then look at the record. A result is
 * therefore visible only after the pump that follows its cause.
 */
#include "core/capture/capture_request.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

namespace plivor::capture {
namespace {

using namespace std::chrono_literals;

// A context that ran out of work stops; each round starts it again.
void pump(boost::asio::io_context& io) {
  // Without the restart, poll would return at once after an earlier round had run out of work.
  // poll runs what is ready and never blocks, so a request still waiting for its answer does not
  // hang the test.
  io.restart();
  io.poll();
}

// The result stays empty while the request is waiting, which lets a test tell "no answer yet" from
// an error.
struct Pending {
  std::optional<CaptureResult> result;
};

// Starts one request on `io`; the result lands in the returned record.
std::shared_ptr<Pending> start(boost::asio::io_context& io, const CaptureSender& sender, runtime::Clock& clock) {
  // Shared between the test and the coroutine, so the record outlives whichever of them ends
  // first.
  auto pending = std::make_shared<Pending>();
  boost::asio::co_spawn(
      io,
      [sender, &clock, pending]() -> boost::asio::awaitable<void> {
        // Named first: g++ 12 frees temporaries of a co_await expression twice.
        CaptureRequest request{CaptureRequest::Screenshot{"bar", 1}};
        auto asking = request_bar_capture(sender, std::move(request), clock);
        pending->result = co_await std::move(asking);
      },
      boost::asio::detached);
  // Runs the request up to its first real wait. When start returns, the message is already queued
  // or the request has already been refused.
  pump(io);
  return pending;
}

std::string error_text(const CaptureResult& r) { return capture_error_message(r.error()); }

// The cases cover an empty target with no alternatives, and fractions whose trailing zeros are
// dropped, such as 250 ms as 0.25s.
TEST(CaptureError, TextsAndCodes) {
  struct Case {
    CaptureError error;
    std::string text;
    std::int32_t code;
  };
  const std::vector<Case> cases = {
      {CaptureError::no_such_target("plugin:a:b", {"bar", "flyout"}),
       "unknown target `plugin:a:b` \u2014 available: bar, flyout", -32602},
      {CaptureError::no_such_target("", {}), "unknown target `` \u2014 available: ", -32602},
      {CaptureError::failed("the shell measured no rectangle"),
       "the bar could not complete the request: the shell measured no rectangle", -32603},
      {CaptureError::not_running(), "the bar is not running or its window is gone", -32603},
      {CaptureError::timed_out(10s), "the bar did not answer within 10s", -32603},
      {CaptureError::timed_out(5s), "the bar did not answer within 5s", -32603},
      {CaptureError::timed_out(1500ms), "the bar did not answer within 1.5s", -32603},
      {CaptureError::timed_out(250ms), "the bar did not answer within 0.25s", -32603},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(capture_error_message(c.error), c.text);
    EXPECT_EQ(capture_error_code(c.error), c.code) << c.text;
  }
}

TEST(ScreenshotScale, NoneAndZeroGiveOneAboveFourGivesFour) {
  EXPECT_EQ(screenshot_scale(std::nullopt), 1);
  EXPECT_EQ(screenshot_scale(0), 1);
  EXPECT_EQ(screenshot_scale(1), 1);
  EXPECT_EQ(screenshot_scale(3), 3);
  EXPECT_EQ(screenshot_scale(4), 4);
  EXPECT_EQ(screenshot_scale(5), 4);
  EXPECT_EQ(screenshot_scale(1000), 4);
}

TEST(RequestBarCapture, ClosedChannelAnswersNotRunningAtOnce) {
  boost::asio::io_context io;
  runtime::ManualClock clock;
  // The receiver is gone before the request starts, so the one pump inside start is enough and the
  // clock never moves.
  auto pending = start(io, make_capture_channel(), clock);
  ASSERT_TRUE(pending->result);
  EXPECT_EQ(error_text(*pending->result), "the bar is not running or its window is gone");
}

TEST(RequestBarCapture, AnswerArrivesUnchangedAndDroppedSlotIsNotRunning) {
  boost::asio::io_context io;
  runtime::ManualClock clock;
  auto channel = open_capture_channel();
  // Both requests are queued before anything reads them, so the receiver finds two messages
  // waiting, the first request's in front.
  auto first = start(io, channel.sender, clock);
  auto second = start(io, channel.sender, clock);
  std::optional<CaptureMessage> got1, got2;
  boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> {
    got1 = co_await channel.receiver.recv();
    got2 = co_await channel.receiver.recv();
  }, boost::asio::detached);
  pump(io);
  ASSERT_TRUE(got1 && got2);
  EXPECT_EQ(std::get<CaptureRequest::Screenshot>(got1->request.kind).target, "bar");
  // The request asked for a screenshot and gets a UI state answer, which shows that the answer's
  // kind passes through unchecked.
  got1->reply.send(CaptureAnswer{CaptureAnswer::UiState{{"bar", "flyout"}}});
  got2.reset();  // the service drops the second slot unanswered
  pump(io);
  ASSERT_TRUE(first->result && *first->result);
  EXPECT_EQ(std::get<CaptureAnswer::UiState>((*first->result)->kind).targets, (std::vector<std::string>{"bar", "flyout"}));
  ASSERT_TRUE(second->result);
  EXPECT_EQ(error_text(*second->result), "the bar is not running or its window is gone");
}

TEST(RequestBarCapture, NoAnswerTimesOutAfterTenSecondsFromTheSend) {
  boost::asio::io_context io;
  runtime::ManualClock clock;
  auto channel = open_capture_channel();
  auto pending = start(io, channel.sender, clock);
  // One millisecond short of the deadline: 9999 ms must leave the request waiting, and the 1 ms
  // added below completes the 10 s.
  clock.advance(9999ms);
  pump(io);
  EXPECT_FALSE(pending->result);
  clock.advance(1ms);
  pump(io);
  ASSERT_TRUE(pending->result);
  EXPECT_EQ(error_text(*pending->result), "the bar did not answer within 10s");
  // The late answer finds no receiver.
  std::optional<CaptureMessage> got;
  // The message outlives its requester: it stays queued after the timeout, and the service learns
  // that nobody waits only from the reply slot.
  boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> { got = co_await channel.receiver.recv(); },
                        boost::asio::detached);
  pump(io);
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->reply.receiver_alive());
  EXPECT_FALSE(got->reply.send(CaptureAnswer{CaptureAnswer::UiState{}}));
}

TEST(RequestBarCapture, FullQueueAnswersBusyAtOnce) {
  boost::asio::io_context io;
  runtime::ManualClock clock;
  auto channel = open_capture_channel();
  std::vector<std::shared_ptr<Pending>> queued;
  // Nothing reads the queue, so these 16 requests fill it and stay pending. The next one is
  // refused without waiting for the deadline.
  for (std::size_t i = 0; i < kCaptureQueueCapacity; ++i) queued.push_back(start(io, channel.sender, clock));
  for (const auto& p : queued) EXPECT_FALSE(p->result);
  auto refused = start(io, channel.sender, clock);
  ASSERT_TRUE(refused->result);
  EXPECT_EQ(error_text(*refused->result), "the bar could not complete the request: the capture queue is full; try again");
}

TEST(CaptureChannel, LastSenderGoneEndsTheReceiverAfterWhatIsQueued) {
  boost::asio::io_context io;
  auto channel = open_capture_channel();
  auto [reply, answer] = AnswerSlot::create();
  CaptureMessage message{CaptureRequest{CaptureRequest::UiState{}}, std::move(reply)};
  // Offered straight to the queue, without a requester, so that the test alone controls when the
  // senders go.
  ASSERT_TRUE(channel.sender->queue().offer(message));
  auto copy = channel.sender;
  channel.sender.reset();
  // Two pointers share one sending end, so dropping the first leaves the channel open. Dropping
  // the copy runs the destructor that closes it.
  EXPECT_FALSE(copy->queue().is_closed());
  copy.reset();
  std::vector<bool> got;
  boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> {
    for (;;) {
      auto m = co_await channel.receiver.recv();
      got.push_back(m.has_value());
      if (!m) co_return;
    }
  }, boost::asio::detached);
  pump(io);
  // True is the message queued before the close, false the end of the channel; closing must not
  // discard what was already sent.
  EXPECT_EQ(got, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace plivor::capture
