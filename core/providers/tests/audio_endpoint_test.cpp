/*
 * Tests the audio endpoint worker at three levels. The loop tests run it on a real thread against
 * a scripted backend and a manual clock, so backoff and polling intervals are checked as exact
 * numbers. The handle tests leave out the loop and check what a caller gets when nobody answers.
 * The server tests drive the real backend and compare its state with what pactl reports.
 */
#include "core/providers/audio_endpoint.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/json/writer.hpp"
#include "core/providers/tests/fake_sources.hpp"
#include "core/providers/tests/session_peers.hpp"
#include "core/providers/worker_requests.hpp"

namespace plivor::providers {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

// Rounds the volume to a whole percent, so tests can compare states as short strings: 39.6 unmuted
// gives "Speakers 40".
std::string state_text(const AudioEndpointState& state) {
  if (std::holds_alternative<std::monostate>(state)) return "none";
  if (auto* e = std::get_if<AudioProviderError>(&state)) return "error " + e->text();
  auto& r = std::get<AudioOutputData>(state);
  return r.name + " " + std::to_string(static_cast<int>(std::lround(r.volume_percent))) + (r.muted ? " muted" : "");
}

// Scripted server: fails `failures` connects, then serves a mirror; waits move a manual clock.
class ScriptedBackend final : public AudioBackend {
 public:
  ScriptedBackend(runtime::ManualClock& clock, int failures) : clock_(clock), failures_(failures) {}
  std::expected<void, std::string> connect() override {
    // Counts down once per connect: with `failures` at 9, the tenth connect is the first to
    // succeed.
    if (failures_-- > 0) return std::unexpected(std::string("failed to connect to the sound server: refused"));
    return {};
  }
  AudioEndpointState read() override { return output; }
  // Ignores the deadline, so refusing a late request is left to the loop, and `sets` shows whether
  // a change got this far. The next read() returns the changed `output`.
  AudioSetResult set(AudioSetKind kind, std::uint8_t value, runtime::Clock::time_point) override {
    ++sets;
    if (kind == AudioSetKind::set_volume) output.volume_percent = value;
    else output.muted = value;
    return {};
  }
  Wait wait(AudioChannel::Receiver& requests, runtime::Clock::time_point deadline) override {
    std::size_t count;
    {
      std::lock_guard lock(mutex_);
      // Noted before the wait is served, so a test can see that a wait has begun while it is still
      // being held.
      waits_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_.now()).count());
      count = waits_.size();
    }
    for (;;) {
      // Requests and a closed channel are looked at before the script, on every turn, so a held
      // wait still answers the test and still ends when the sender goes.
      auto [status, item] = requests.try_recv();
      if (item) return std::move(*item);
      if (status == ChannelWait::disconnected) return ChannelWait::disconnected;
      if (lose && count > 1) {
        lose = false;
        return Lost{"Connection terminated (PA error 11)"};
      }
      if (count >= hold_after) {  // let the test look and send
        std::this_thread::sleep_for(1ms);
        continue;
      }
      // Moves the clock by exactly what was left, so the loop sees its full wait pass without any
      // real time going by.
      clock_.advance(deadline - clock_.now());
      return ChannelWait::timed_out;
    }
  }

  std::vector<long> waits() {
    std::lock_guard lock(mutex_);
    return waits_;
  }

  AudioOutputData output{"Speakers", 40, false};
  // Number of the first wait that holds: from it on, the clock stands still until a request or a
  // disconnect ends the wait.
  std::size_t hold_after = 1000;
  bool lose = false;
  std::atomic<int> sets = 0;

 private:
  std::mutex mutex_;
  std::vector<long> waits_;
  runtime::ManualClock& clock_;
  int failures_;
};

// Runs the worker loop on its own thread and plays the caller's side of the channel. The thread
// uses the clock and the backend by reference, so a test declares both before this object.
struct LoopUnderTest {
  LoopUnderTest(runtime::ManualClock& clock, ScriptedBackend& backend) {
    auto [tx, rx] = AudioChannel::create();
    sender = std::move(tx);
    latest = std::make_shared<AudioEndpointWorker::Shared>();
    thread = std::thread([rx = std::move(rx), latest = latest, &backend, &clock]() mutable {
      run_audio_endpoint_worker(rx, latest, backend, clock);
    });
  }
  ~LoopUnderTest() {
    // Dropping the sender is what ends the loop: the backend's wait() then reports a disconnect.
    // Joining first would block, as a held wait has no other way out.
    sender = AudioChannel::Sender();
    thread.join();
  }
  AudioEndpointState state() {
    std::lock_guard lock(latest->mutex);
    return latest->state;
  }
  std::future<AudioSetResult> send(AudioSetKind kind, std::uint8_t value, runtime::Clock::time_point deadline) {
    AudioEndpointRequest request;
    // Taken before the request is moved into the channel, as the promise goes with it.
    auto answer = request.reply.get_future();
    request.kind = kind;
    request.value = value;
    request.deadline = deadline;
    EXPECT_TRUE(sender.send(std::move(request)));
    return answer;
  }
  AudioChannel::Sender sender;
  std::shared_ptr<AudioEndpointWorker::Shared> latest;
  std::thread thread;
};

TEST(AudioEndpointLoop, ConnectBackoffOnTheManualClock) {
  runtime::ManualClock clock;
  ScriptedBackend backend(clock, 9);
  // The first seven waits move the clock by 7.1 s in all and the eighth holds. One scripted
  // failure is then still left, so another connect would fail too.
  backend.hold_after = 8;
  LoopUnderTest loop(clock, backend);
  ASSERT_TRUE(eventually([&] { return loop.state() == AudioEndpointState(AudioProviderError::message("failed to connect to the sound server: refused")) && backend.waits().size() == 8; }));
  EXPECT_EQ(backend.waits(), (std::vector<long>{100, 200, 400, 800, 1600, 2000, 2000, 2000}));
  // A request during the wait is answered with the failure at once.
  auto answer = loop.send(AudioSetKind::set_volume, 30, clock.now() + 3s);
  ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(answer.get().error().text(), "failed to connect to the sound server: refused");
  EXPECT_EQ(backend.sets, 0);
}

TEST(AudioEndpointLoop, ServesChangesAndRefusesLateOnes) {
  runtime::ManualClock clock;
  ScriptedBackend backend(clock, 0);
  // Holds from the first wait, so the clock never moves in this test and a deadline 1 ms before
  // now is certainly past.
  backend.hold_after = 1;
  LoopUnderTest loop(clock, backend);
  ASSERT_TRUE(eventually([&] { return state_text(loop.state()) == "Speakers 40"; }));
  auto late = loop.send(AudioSetKind::set_volume, 70, clock.now() - 1ms);
  ASSERT_EQ(late.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(late.get().error().text(), "the audio provider operation timed out");
  EXPECT_EQ(backend.sets, 0);  // not carried out
  auto muted = loop.send(AudioSetKind::set_muted, 1, clock.now() + 3s);
  ASSERT_EQ(muted.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(muted.get());
  EXPECT_TRUE(eventually([&] { return state_text(loop.state()) == "Speakers 40 muted"; }));
}

TEST(AudioEndpointLoop, ALostConnectionGoesBackToConnecting) {
  runtime::ManualClock clock;
  ScriptedBackend backend(clock, 0);
  backend.lose = true;
  backend.hold_after = 3;
  LoopUnderTest loop(clock, backend);
  // wait 1 served, wait 2 lost: connect again (it succeeds), read, then wait 3 holds.
  ASSERT_TRUE(eventually([&] { return backend.waits().size() == 3; }));
  // The reconnect after the loss adds no backoff: a wait of 100 in this list would mean that a
  // connect had failed.
  EXPECT_EQ(backend.waits(), (std::vector<long>{250, 250, 250}));
  EXPECT_EQ(state_text(loop.state()), "Speakers 40");
}

TEST(AudioEndpointWorkerHandle, AStalledWorkerTimesOutAfterItsWait) {
  // `rx` stays alive to the end of the test, so the request sits in an open channel and only the
  // caller's own wait can end set().
  auto [tx, rx] = AudioChannel::create();  // nobody reads `rx`
  AudioEndpointWorker worker(std::move(tx), std::make_shared<AudioEndpointWorker::Shared>(), runtime::system_clock());
  const auto sent = std::chrono::steady_clock::now();
  auto result = worker.set(AudioSetKind::set_volume, 10);
  EXPECT_GE(std::chrono::steady_clock::now() - sent, audio_caller_wait);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "the audio provider operation timed out");
  EXPECT_EQ(rx.try_recv().first, ChannelWait::item);  // it was queued, never taken
}

TEST(AudioEndpointWorkerHandle, FailedStartAndDroppedRequests) {
  // The injected thread starter fails without running the function it was given, so no loop ever
  // exists; the handle must still report a state and answer changes.
  auto worker = start_audio_endpoint_worker(make_pulse_backend, runtime::system_clock(),
                                            [](const char*, std::function<void()>) -> std::expected<void, std::string> {
                                              return std::unexpected(std::string("Resource temporarily unavailable"));
                                            });
  EXPECT_EQ(state_text(worker.latest()), "error failed to start the audio worker: Resource temporarily unavailable");
  EXPECT_EQ(worker.set(AudioSetKind::set_muted, 1).error().text(), "the audio provider worker is unavailable");

  auto [tx, rx] = AudioChannel::create();
  AudioEndpointWorker dropping(std::move(tx), std::make_shared<AudioEndpointWorker::Shared>(), runtime::system_clock());
  // Destroying the request destroys its reply promise, which the caller sees as an unavailable
  // worker and not as a timeout.
  std::thread drop([rx = std::move(rx)]() mutable { (void)rx.recv(); });  // takes one and drops it unanswered
  EXPECT_EQ(dropping.set(AudioSetKind::set_muted, 1).error().text(), "the audio provider worker is unavailable");
  drop.join();
}

TEST(AudioEndpointPayload, Forms) {
  EXPECT_EQ(json::to_compact(*audio_payload(std::monostate{})), R"({"defaultOutput":null})");
  EXPECT_EQ(json::to_compact(*audio_payload(AudioOutputData{"Out", 42.5f, true})),
            R"({"defaultOutput":{"name":"Out","volumePercent":42.5,"muted":true}})");
  EXPECT_EQ(audio_payload(AudioProviderError{AudioProviderError::Kind::timed_out, {}}).error().text(),
            "the audio provider operation timed out");
  EXPECT_EQ(clamp_volume_percent(100.4), 100.0f);
  EXPECT_EQ(clamp_volume_percent(-1), 0.0f);
  // 33.3 has no exact binary form, so this one is compared within a tolerance.
  EXPECT_NEAR(clamp_volume_percent(33.3), 33.3f, 1e-5);
  EXPECT_EQ(audio_output_name("  \t "), "");
  // Trimmed first, then cut: 302 characters become 300 and then 256. Cutting first would count the
  // leading space and leave only 255.
  EXPECT_EQ(audio_output_name(" " + std::string(300, 'n') + " "), std::string(256, 'n'));
}

// Keeps the first line of pactl's output, or all of it when there is no line break.
std::string pactl_line(testing::PrivateSoundServer& server, const std::string& args) {
  auto out = server.pactl(args);
  return out.substr(0, out.find('\n'));
}

TEST(AudioEndpointOnServer, TheNullSink) {
  testing::PrivateSoundServer server;
  AudioEndpointCell cell;
  const auto& worker = cell.get();
  ASSERT_TRUE(eventually([&] { return state_text(worker.latest()) == "Plivor Test Sink 100"; })) << state_text(worker.latest());

  ASSERT_TRUE(worker.set(AudioSetKind::set_volume, 30));
  // pactl pads the percentage to three places, hence the two spaces; the slash before them keeps
  // 130% from matching.
  EXPECT_NE(pactl_line(server, "get-sink-volume @DEFAULT_SINK@").find("/  30% /"), std::string::npos)
      << server.pactl("get-sink-volume @DEFAULT_SINK@");
  ASSERT_TRUE(worker.set(AudioSetKind::set_muted, 1));
  EXPECT_EQ(pactl_line(server, "get-sink-mute @DEFAULT_SINK@"), "Mute: yes");
  // The server is asked directly after each set(), while the worker's published state is polled
  // until it shows both changes.
  EXPECT_TRUE(eventually([&] { return state_text(worker.latest()) == "Plivor Test Sink 30 muted"; })) << state_text(worker.latest());

  // A change made by someone else shows through the server's events.
  server.pactl("set-sink-volume @DEFAULT_SINK@ 55%");
  EXPECT_TRUE(eventually([&] { return state_text(worker.latest()) == "Plivor Test Sink 55 muted"; }));

  // The server goes away: the worker says so and answers changes with its connect failure.
  server.stop();
  // Only the prefix is compared, as the reason that follows depends on how the connection failed.
  ASSERT_TRUE(eventually([&] { return state_text(worker.latest()).starts_with("error failed to connect to the sound server: "); }))
      << state_text(worker.latest());
  auto refused = worker.set(AudioSetKind::set_volume, 10);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().starts_with("failed to connect to the sound server: ")) << refused.error().text();
}

TEST(AudioEndpointOnServer, NoServer) {
  ::setenv("PULSE_SERVER", "unix:/nonexistent/plivor-test-pulse", 1);
  AudioEndpointCell cell;
  const auto& worker = cell.get();
  // Waits for the first published state of any kind, so that an unexpected one shows up in the
  // comparison below instead of as a timeout.
  ASSERT_TRUE(eventually([&] { return !std::holds_alternative<std::monostate>(worker.latest()); }));
  EXPECT_EQ(state_text(worker.latest()),
            "error failed to connect to the sound server: Connection refused (PA error 6)");
  EXPECT_EQ(worker.set(AudioSetKind::set_muted, 0).error().text(),
            "failed to connect to the sound server: Connection refused (PA error 6)");
}

}  // namespace
}  // namespace plivor::providers
