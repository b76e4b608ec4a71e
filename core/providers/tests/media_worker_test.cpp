/*
 * Runs MediaWorker first over in-process buses and thread starters passed in through its options,
 * then against test player processes on a private session bus. A request carries the sending half
 * of a one-shot reply into the worker, and the test keeps the receiving half and polls it.
 * Counters held by the tests show how often a thread was started, a bus was connected or names
 * were listed. The backoff rules are checked below the worker, by calling media_session_manager
 * directly with a clock moved by hand.
 */
#include "core/providers/media_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/providers/tests/fake_sources.hpp"
#include "core/json/writer.hpp"
#include "core/providers/tests/session_peers.hpp"

namespace plivor::providers {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

// Polls the reply slot every 2 ms until it holds an answer or the bound passes. Empty is the one
// state that keeps the loop going; any other slot error, such as a dropped sender, ends the wait
// as unavailable. V sits in a nested type and can't be deduced, so callers name it:
// wait_answer<MediaData>(rx).
template <class V>
std::expected<V, MediaProviderError> wait_answer(typename runtime::OneShot<std::expected<V, MediaProviderError>>::Receiver& rx,
                                                 std::chrono::milliseconds bound = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    auto got = rx.try_recv();
    // The slot is read before the deadline is checked, so an answer already there when time runs
    // out is still returned.
    if (got) return std::move(*got);
    if (got.error() != runtime::OneShotError::Empty) return std::unexpected(MediaProviderError::unavailable());
    // A text of its own keeps a test that ran out of time apart from the worker's "timed out"
    // error. The default 10 s leaves room for the operation of 3 s or more checked at the end of
    // this file.
    if (std::chrono::steady_clock::now() > deadline) return std::unexpected(MediaProviderError::message("test gave up"));
    std::this_thread::sleep_for(2ms);
  }
}

// Sends one sample request with no due time and blocks for its answer. A request the worker
// refuses returns the refusal itself, without polling the slot.
std::expected<MediaData, MediaProviderError> sample(MediaWorker& worker) {
  auto [tx, rx] = MediaSampleReply::create();
  if (auto q = worker.start(MediaSampleRequest{std::move(tx)}); !q) return std::unexpected(q.error());
  return wait_answer<MediaData>(rx);
}

// The same round trip for an action. Leaving out the session addresses the current one; an id such
// as "plivortest#2" picks a particular session.
std::expected<void, MediaProviderError> act(MediaWorker& worker, MediaAction action,
                                            std::optional<std::string> session = std::nullopt) {
  auto [tx, rx] = MediaActionReply::create();
  if (auto q = worker.start(MediaActionRequest{std::move(session), action, std::move(tx)}); !q) return std::unexpected(q.error());
  return wait_answer<void>(rx);
}

// A bus with nothing on it; counts connections.
struct EmptyBus final : MediaBus {
  // An empty list is a success, so a sample over this bus holds no sessions rather than an error.
  std::expected<std::vector<std::string>, MediaProviderError> list_names() override { return std::vector<std::string>{}; }
  std::expected<MprisPlayerProperties, MediaProviderError> player_properties(const std::string&) override {
    return std::unexpected(MediaProviderError::message("none"));
  }
  std::optional<std::string> display_name(const std::string&) override { return std::nullopt; }
  std::expected<void, MediaProviderError> call_action(const std::string&, MediaAction) override { return {}; }
};

// Options that count but otherwise behave normally: start_thread still runs the body on a real
// thread. Both counters are captured by reference, so they have to be declared before the worker
// that uses them. They are atomic because connect runs on the worker's thread while the test reads
// the count.
MediaWorker::Options fake_options(std::atomic<int>& connects, std::atomic<int>& threads) {
  MediaWorker::Options options;
  options.connect = [&connects]() -> std::expected<std::unique_ptr<MediaBus>, MediaProviderError> {
    ++connects;
    return std::make_unique<EmptyBus>();
  };
  options.start_thread = [&threads](const char* name, std::function<void()> body) {
    ++threads;
    return start_detached_thread(name, std::move(body));
  };
  return options;
}

TEST(MediaWorkerHandle, ConcurrentFirstRequestsStartOneThread) {
  std::atomic<int> connects = 0, threads = 0;
  MediaWorker worker(fake_options(connects, threads));
  std::vector<std::thread> callers;
  std::atomic<int> answered = 0;
  // The worker is idle until its first request, so these four callers compete to start its thread.
  // Each blocks on a reply slot of its own.
  for (int i = 0; i < 4; ++i)
    callers.emplace_back([&] {
      if (auto data = sample(worker); data && data->sessions.empty()) ++answered;
    });
  // Joining first makes the counts below final.
  for (auto& c : callers) c.join();
  EXPECT_EQ(answered, 4);
  EXPECT_EQ(threads, 1);
  EXPECT_EQ(connects, 1);  // one connection serves every request
}

TEST(MediaWorkerHandle, AnEndedWorkerIsReplacedByTheNextRequest) {
  std::atomic<int> connects = 0, threads = 0;
  auto options = fake_options(connects, threads);
  // The body answers one request, then ends as an unexpected failure would.
  options.body = [&connects, connect = options.connect](MediaChannel::Receiver rx) {
    MediaWorkerState state;
    state.connect = connect;
    state.clock = &runtime::system_clock();
    auto request = rx.recv();
    // An empty recv or a request of another type is passed over, and the body ends without
    // answering.
    if (auto* s = request ? std::get_if<MediaSampleRequest>(&*request) : nullptr) {
      auto bus = media_session_manager(state);
      s->reply.send(read_media_sessions(state, **bus));
    }
  };
  MediaWorker worker(std::move(options));
  ASSERT_TRUE(sample(worker));
  // The first thread has ended once its receiver is gone; the next request starts a new one.
  ASSERT_TRUE(eventually([&] { return sample(worker).has_value() && threads == 2; }));
  EXPECT_EQ(connects, 2);  // the new thread asks for the session manager anew
}

// A bus with nothing on it that counts its listings.
struct CountingBus final : MediaBus {
  // The worker owns the bus through a unique_ptr, so the count lives in the test and outlasts it.
  explicit CountingBus(std::atomic<int>& l) : listings(l) {}
  std::expected<std::vector<std::string>, MediaProviderError> list_names() override {
    ++listings;
    return std::vector<std::string>{};
  }
  std::expected<MprisPlayerProperties, MediaProviderError> player_properties(const std::string&) override {
    return std::unexpected(MediaProviderError::message("none"));
  }
  std::optional<std::string> display_name(const std::string&) override { return std::nullopt; }
  std::expected<void, MediaProviderError> call_action(const std::string&, MediaAction) override { return {}; }
  std::atomic<int>& listings;
};

// On a queue with an alarm, an item sent due later reaches the blocked receiver at its instant,
// and one sent for now, or the last sender leaving, at once.
TEST(WorkerChannelAlarm, ADueItemArrivesAtItsInstantAndOthersAtOnce) {
  auto [tx, rx] = WorkerChannel<int>::create_with_alarm();
  struct Case {
    std::optional<std::chrono::milliseconds> due;  // nothing: sent for now
    bool last_sender_leaves;
  };
  // One channel serves all three cases, and the case that drops the senders has to come last:
  // nothing can be sent afterwards.
  for (const Case& c : {Case{120ms, false}, Case{std::nullopt, false}, Case{std::nullopt, true}}) {
    SCOPED_TRACE(c.due ? "due later" : c.last_sender_leaves ? "disconnected" : "now");
    // A second sender beside tx. Both must go before the receiver sees a disconnect, hence the two
    // releases in the thread below.
    std::optional<WorkerChannel<int>::Sender> sender = tx;
    const auto sent_at = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> due;
    if (c.due) due = sent_at + *c.due;
    std::thread sending([&] {
      std::this_thread::sleep_for(30ms);  // the receiver blocks first
      if (c.last_sender_leaves) {
        tx = WorkerChannel<int>::Sender();
        sender.reset();
      } else {
        ASSERT_TRUE(sender->send(7, due));
      }
    });
    // The 5 s limit lies beyond the 2 s allowed below, so a missed wake-up fails the test instead
    // of hanging it.
    auto [waited, item] = rx.recv_until(sent_at + 5s);
    const auto arrived = std::chrono::steady_clock::now();
    sending.join();
    EXPECT_EQ(waited, c.last_sender_leaves ? ChannelWait::disconnected : ChannelWait::item);
    if (c.due) {
      // Sent after about 30 ms and due at 120 ms, the item has to stay queued for some 90 ms
      // although the receiver is already waiting.
      EXPECT_GE(arrived, *due);
    }
    EXPECT_LT(arrived - sent_at, 2s);
  }
}

TEST(MediaWorkerHandle, ASampleAskedForAheadIsTakenAtItsInstantAndRequestsMeanwhilePassIt) {
  std::atomic<int> listings = 0;
  MediaWorker::Options options;
  options.connect = [&listings]() -> std::expected<std::unique_ptr<MediaBus>, MediaProviderError> {
    return std::make_unique<CountingBus>(listings);
  };
  MediaWorker worker(std::move(options));
  // Far enough ahead for the two requests below to be answered while this sample is still pending.
  const auto at = std::chrono::steady_clock::now() + 1500ms;
  auto [tx, rx] = MediaSampleReply::create();
  ASSERT_TRUE(worker.start(MediaSampleRequest{std::move(tx), at}));
  // Asked for later, answered first.
  EXPECT_TRUE(sample(worker));
  // With no session on the bus a play action fails, but it is answered, and before the waiting
  // sample.
  EXPECT_FALSE(act(worker, MediaAction::play));
  EXPECT_EQ(rx.try_recv().error(), runtime::OneShotError::Empty);
  ASSERT_TRUE(wait_answer<MediaData>(rx));
  EXPECT_GE(std::chrono::steady_clock::now(), at);

  // A sample whose requester stopped waiting is never taken: only the later one lists.
  const int before = listings;
  const auto soon = std::chrono::steady_clock::now() + 30ms;
  {
    // gone_rx is destroyed at the end of this block, well ahead of the 30 ms due time, so the
    // worker finds nobody waiting when the sample comes due.
    auto [gone, gone_rx] = MediaSampleReply::create();
    ASSERT_TRUE(worker.start(MediaSampleRequest{std::move(gone), soon}));
  }
  auto [later, later_rx] = MediaSampleReply::create();
  // Due 30 ms after the abandoned sample. Once this one is answered, the other has had its turn,
  // and a listing made for it would show in the count.
  ASSERT_TRUE(worker.start(MediaSampleRequest{std::move(later), soon + 30ms}));
  ASSERT_TRUE(wait_answer<MediaData>(later_rx));
  EXPECT_EQ(listings, before + 1);
}

TEST(MediaWorkerHandle, AFailedStartClosesTheReplySlot) {
  MediaWorker::Options options;
  options.start_thread = [](const char*, std::function<void()>) -> std::expected<void, std::string> {
    return std::unexpected(std::string("Resource temporarily unavailable"));
  };
  MediaWorker worker(std::move(options));
  auto [tx, rx] = MediaSampleReply::create();
  auto started = worker.start(MediaSampleRequest{std::move(tx)});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text(), "failed to start the media worker: Resource temporarily unavailable");
  // The reply sender was moved into the refused request and is gone with it. A caller that waits
  // on the slot regardless gets SenderDropped at once instead of waiting for its bound.
  EXPECT_EQ(rx.try_recv().error(), runtime::OneShotError::SenderDropped);
}

// The manual clock moves the backoff along without real waiting. After a failure the manager
// answers from memory until the wait is over, then connects again.
TEST(MediaSessionManager, FailuresAreRememberedWithBackoff) {
  runtime::ManualClock clock;
  int attempts = 0;
  bool succeed = false;
  MediaWorkerState state;
  state.clock = &clock;
  state.connect = [&]() -> std::expected<std::unique_ptr<MediaBus>, MediaProviderError> {
    ++attempts;
    if (succeed) return std::make_unique<EmptyBus>();
    return std::unexpected(MediaProviderError::message("failed to reach the session bus for media players: no bus"));
  };
  ASSERT_FALSE(media_session_manager(state));
  EXPECT_EQ(attempts, 1);
  // Calls inside the wait answer the remembered failure; the first one after it tries again.
  std::vector<long> waits;
  // Steps 10 ms at a time until the attempt count rises, which measures each wait. Waits double
  // from 100 ms, and 1600 would become 3200 but is capped at 2000.
  for (int i = 0; i < 7; ++i) {
    const int before = attempts;
    long waited = 0;
    while (attempts == before) {
      clock.advance(10ms);
      waited += 10;
      auto again = media_session_manager(state);
      ASSERT_FALSE(again);
      // Remembered failures and fresh ones carry the same text, so a caller can't tell from the
      // error whether a connection was tried.
      EXPECT_EQ(again.error().text(), "failed to reach the session bus for media players: no bus");
    }
    waits.push_back(waited);
  }
  EXPECT_EQ(waits, (std::vector<long>{100, 200, 400, 800, 1600, 2000, 2000}));
  attempts = 0;
  // The last attempt in the loop failed at the cap, so a full 2 s has to pass before the next one
  // is due.
  clock.advance(2s);
  succeed = true;
  ASSERT_TRUE(media_session_manager(state));
  ASSERT_TRUE(media_session_manager(state));
  EXPECT_EQ(attempts, 1);  // held: no new attempt
  state.manager.reset();       // a failed listing drops it
  succeed = false;
  // No failure is pending after the success, so this call tries at once and starts a new wait. At
  // 90 ms the failure is still remembered; at exactly 100 ms the wait is over.
  ASSERT_FALSE(media_session_manager(state));
  const int before = attempts;
  clock.advance(90ms);
  ASSERT_FALSE(media_session_manager(state));
  EXPECT_EQ(attempts, before);
  clock.advance(10ms);
  ASSERT_FALSE(media_session_manager(state));
  EXPECT_EQ(attempts, before + 1);  // back to 100 ms after a success
}

// The worker against the test player on a private session bus.
class MediaWorkerOnBus : public ::testing::Test {
 protected:
  // One bus serves the whole suite. Players belong to their tests and leave with them, so each
  // test has to start the ones it needs.
  static void SetUpTestSuite() { bus_ = new testing::PrivateSessionBus(); }
  static void TearDownTestSuite() {
    delete bus_;
    bus_ = nullptr;
  }
  static testing::PrivateSessionBus* bus_;
};
testing::PrivateSessionBus* MediaWorkerOnBus::bus_ = nullptr;

TEST_F(MediaWorkerOnBus, NoPlayer) {
  MediaWorker worker;
  auto data = sample(worker);
  ASSERT_TRUE(data) << data.error().text();
  EXPECT_EQ(json::to_compact(to_json(*data)), R"({"currentSessionId":null,"sessions":[]})");
  // A sample without players succeeds with an empty list, whereas an action has nothing to act on
  // and fails.
  auto done = act(worker, MediaAction::play_pause);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text(), "no media session is currently available");
}

TEST_F(MediaWorkerOnBus, TwoInstancesAndActions) {
  // Two bus names of one app. The instance suffix is cut from the id, so the first becomes
  // "plivortest" and the second gets "#2" to stay distinct.
  testing::TestPlayer first("plivortest.instance100", {"--identity", "Plivor Test Player"});
  testing::TestPlayer second("plivortest.instance200", {"--status", "Paused", "--no-next"});
  MediaWorker worker;
  auto data = sample(worker);
  ASSERT_TRUE(data) << data.error().text();
  ASSERT_EQ(data->sessions.size(), 2u);
  const auto& a = data->sessions[0];
  EXPECT_EQ(a.id, "plivortest");
  EXPECT_EQ(a.identity, "Plivor Test Player");
  EXPECT_EQ(a.playback_state, PlaybackState::playing);
  EXPECT_EQ(a.title, "Test Song");
  EXPECT_EQ(a.artists, std::vector<std::string>{"Test Artist"});
  EXPECT_EQ(a.album, "Test Album");
  EXPECT_EQ(a.duration_ms, 180000u);
  EXPECT_EQ(a.position_ms, 5000u);
  EXPECT_TRUE(a.can_go_next);
  EXPECT_EQ(data->sessions[1].id, "plivortest#2");
  // Display names are looked up once per app, so both instances show the first one's.
  EXPECT_EQ(data->sessions[1].identity, "Plivor Test Player");
  EXPECT_FALSE(data->sessions[1].can_go_next);
  EXPECT_EQ(data->current_session_id, "plivortest");

  ASSERT_TRUE(act(worker, MediaAction::play_pause));  // the current session, which plays
  data = sample(worker);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->sessions[0].playback_state, PlaybackState::paused);

  // A session that exists but can't go next is declined; an id without a session is reported as no
  // longer running. Callers can tell the two apart by the text.
  auto declined = act(worker, MediaAction::next, "plivortest#2");
  ASSERT_FALSE(declined);
  EXPECT_EQ(declined.error().text(), "the media player declined the next action");
  auto gone = act(worker, MediaAction::play, "plivortest#3");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(), "media session plivortest#3 is no longer running");
  ASSERT_TRUE(act(worker, MediaAction::next, "plivortest"));
  data = sample(worker);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->sessions[0].title, "Test Song 2");
}

TEST_F(MediaWorkerOnBus, APlayerThatStopsAnsweringTimesOut) {
  testing::TestPlayer player("plivorstall");
  MediaWorker worker;
  ASSERT_TRUE(sample(worker));
  // The stopped process keeps its bus name but answers no calls, so the worker has to give up by
  // itself.
  player.pause_process();
  const auto sent = std::chrono::steady_clock::now();
  auto done = act(worker, MediaAction::pause, "plivorstall");
  const auto took = std::chrono::steady_clock::now() - sent;
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text(), "the media provider operation timed out");
  // A lower bound shows that the worker waited for the player rather than failing at once. The 10
  // s bound of wait_answer caps the other side.
  EXPECT_GE(took, 3s);
  // An unreadable session is left out of a sample; the worker goes on answering.
  auto data = sample(worker);
  ASSERT_TRUE(data) << data.error().text();
  EXPECT_TRUE(data->sessions.empty());
  player.resume_process();
  // The player was left out for that one sample and not dropped for good: once it answers again it
  // returns under the same id.
  data = sample(worker);
  ASSERT_TRUE(data);
  ASSERT_EQ(data->sessions.size(), 1u);
  EXPECT_EQ(data->sessions[0].id, "plivorstall");
}

}  // namespace
}  // namespace plivor::providers
