#include "core/providers/hub.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <boost/asio/post.hpp>

#include "core/json/writer.hpp"
#include "core/logging/capture.hpp"
#include "core/providers/tests/fake_sources.hpp"

namespace plivor::providers {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::eventually;
using testing::FakeSources;

// Drains one subscription on the runtime, as a forwarding task would.
class Collector {
 public:
  Collector(runtime::Runtime& rt, ProviderSubscription subscription) : task_(rt.spawn(run(std::move(subscription)))) {}
  ~Collector() {
    task_.abort();
    try {
      task_.wait();
    } catch (...) {
    }
  }
  std::vector<std::string> payloads() const {
    std::lock_guard lock(mutex_);
    return payloads_;
  }
  std::size_t size() const { return payloads().size(); }

 private:
  asio::awaitable<void> run(ProviderSubscription subscription) {
    while (auto event = co_await subscription.next()) {
      std::lock_guard lock(mutex_);
      payloads_.push_back(json::to_compact(event->data));
    }
  }
  mutable std::mutex mutex_;
  std::vector<std::string> payloads_;
  runtime::TaskHandle<void> task_;
};

class HubTest : public ::testing::Test {
 protected:
  // Advances the clock and waits until `samplers` sampler tasks sleep again and `reads` holds.
  template <class P>
  void tick(runtime::Clock::duration d, P reads, std::size_t samplers = 1) {
    clock.advance(d);
    ASSERT_TRUE(eventually([&] { return reads() && clock.sleepers() == samplers; }));
  }
  std::size_t log_count(std::string_view message) const { return capture.find(hub_log_target, message).size(); }

  runtime::ManualClock clock;
  FakeSources fakes;
  runtime::Runtime runtime{{2, 2}};
  std::shared_ptr<ProviderHub> hub = ProviderHub::create(runtime, fakes.sources, clock);
  logging::ScopedCapture capture;
};

TEST_F(HubTest, OneSamplerPerKey) {
  auto a = std::make_optional(hub->subscribe(ProviderKind::memory, 0));
  auto b = std::make_optional(hub->subscribe(ProviderKind::memory, 2000));
  EXPECT_EQ(a->identity(), "memory:2000");
  EXPECT_EQ(b->identity(), "memory:2000");
  const SamplerKey key{2000, ProviderKind::memory};
  EXPECT_EQ(hub->subscriber_count(key), 2u);
  EXPECT_EQ(log_count("starting sampler"), 1u);
  a.reset();
  EXPECT_EQ(hub->subscriber_count(key), 1u);
  EXPECT_EQ(log_count("last subscriber dropped; sampler stopped"), 0u);
  b.reset();
  EXPECT_EQ(hub->subscriber_count(key), std::nullopt);
  ASSERT_EQ(log_count("last subscriber dropped; sampler stopped"), 1u);
  // The stopped sampler's task ends and drops its copy of the sources.
  EXPECT_TRUE(eventually([&] { return fakes.sources.cpu_memory.use_count() == 2; }));
  EXPECT_EQ(json::to_compact(*capture.find(hub_log_target, "starting sampler")[0].field("provider")), "\"memory:2000\"");

  // Two subscriptions to a new key at once start one sampler.
  std::optional<ProviderSubscription> c, d;
  std::thread other([&] { c.emplace(hub->subscribe(ProviderKind::disk, 250)); });
  d.emplace(hub->subscribe(ProviderKind::disk, 250));
  other.join();
  EXPECT_EQ(hub->subscriber_count({250, ProviderKind::disk}), 2u);
  EXPECT_EQ(log_count("starting sampler"), 2u);
}

TEST_F(HubTest, PublishesAtOnceThenOnlyChanges) {
  auto& reads = fakes.info->memory_reads;
  std::optional<Collector> got(std::in_place, runtime, hub->subscribe(ProviderKind::memory, 0));
  // The first sample comes without waiting one interval.
  ASSERT_TRUE(eventually([&] { return got->size() == 1 && clock.sleepers() == 1; }));
  EXPECT_EQ(got->payloads()[0], R"({"usedBytes":750,"totalBytes":1000,"usagePercent":75.0,"swapUsedBytes":0,"swapTotalBytes":0})");
  for (int i = 2; i <= 11; ++i) tick(2s, [&] { return reads == i; });
  EXPECT_EQ(got->size(), 1u);  // constant data: one event

  fakes.info->set_available(500);
  tick(2s, [&] { return got->size() == 2; });
  fakes.info->set_available(250);
  tick(2s, [&] { return got->size() == 3; });
  fakes.info->set_available(500);
  tick(2s, [&] { return got->size() == 4; });
  const auto latest = hub->snapshot();
  ASSERT_EQ(latest.size(), 1u);
  EXPECT_EQ(latest[0].key, "memory:2000");
  EXPECT_EQ(latest[0].data["usedBytes"], 500u);
  EXPECT_EQ(latest[0].ts_ms, 1'767'225'600'000u + 13 * 2000);  // the manual clock's wall time
}

TEST_F(HubTest, LatestEventOutlivesItsSampler) {
  EXPECT_TRUE(hub->snapshot().empty());
  std::optional<Collector> first(std::in_place, runtime, hub->subscribe(ProviderKind::memory, 0));
  ASSERT_TRUE(eventually([&] { return first->size() == 1; }));
  first.reset();
  EXPECT_EQ(hub->subscriber_count({2000, ProviderKind::memory}), std::nullopt);
  ASSERT_EQ(hub->snapshot().size(), 1u);

  auto again = hub->subscribe(ProviderKind::memory, 2000);
  EXPECT_TRUE(again.has_initial_event());
  EXPECT_FALSE(hub->subscribe(ProviderKind::memory, 250).has_initial_event());
}

TEST_F(HubTest, FailureLoggedOncePerTextInARow) {
  using Outcome = testing::FakeBatteries::Outcome;
  auto fail = [](const char* text) { return Outcome(std::unexpected(std::string(text))); };
  auto& script = fakes.batteries->script;
  script.assign(10, fail("no such device"));
  for (const char* t : {"bus error", "no such device", "bus error", "no such device"}) script.push_back(fail(t));
  script.push_back(Outcome{});                 // first success: published
  script.push_back(fail("no such device"));    // logged again after a success
  script.push_back(Outcome{});                 // equal to the last published: nothing

  std::optional<Collector> got(std::in_place, runtime, hub->subscribe(ProviderKind::battery, 250));
  ASSERT_TRUE(eventually([&] { return fakes.batteries->read_count() == 1 && clock.sleepers() == 1; }));
  for (std::size_t i = 2; i <= script.size(); ++i) tick(250ms, [&] { return fakes.batteries->read_count() == i; });

  const auto warns = capture.find(hub_log_target, "sampling failed; tick skipped");
  std::vector<std::string> texts;
  for (const auto& w : warns) {
    EXPECT_EQ(w.level, logging::Level::warn);
    EXPECT_EQ(*w.field("provider"), "battery:250");
    texts.push_back(w.field("error")->get<std::string>().substr(std::string_view("failed to read battery information: ").size()));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"no such device", "bus error", "no such device", "bus error",
                                             "no such device", "no such device"}));
  EXPECT_EQ(got->payloads(), (std::vector<std::string>{R"({"batteries":[]})"}));
}

TEST_F(HubTest, ReleaseDuringASamplePublishesNothing) {
  fakes.disks->gate.close();
  std::optional<ProviderSubscription> sub(hub->subscribe(ProviderKind::disk, 0));
  ASSERT_TRUE(eventually([&] { return fakes.disks->entered == 1; }));
  sub.reset();
  fakes.disks->gate.open();
  // The stopped task drops its copy of the sources when it ends.
  ASSERT_TRUE(eventually([&] { return fakes.sources.disks.use_count() == 2; }));
  EXPECT_TRUE(hub->snapshot().empty());
  EXPECT_EQ(clock.sleepers(), 0u);
}

TEST_F(HubTest, SlowSampleSkipsMissedTicks) {
  fakes.disks->gate.close();
  std::optional<Collector> got(std::in_place, runtime, hub->subscribe(ProviderKind::disk, 0));
  ASSERT_TRUE(eventually([&] { return fakes.disks->entered == 1; }));
  clock.advance(40s);  // the sample takes 40 s of a 30 s interval
  fakes.disks->gate.open();
  ASSERT_TRUE(eventually([&] { return got->size() == 1 && clock.sleepers() == 1; }));
  clock.advance(19s);  // 59 s: the tick of 30 s is not made up
  EXPECT_EQ(clock.sleepers(), 1u);
  EXPECT_EQ(fakes.disks->entered, 1);
  tick(1s, [&] { return fakes.disks->entered == 2 && got->size() == 2; });
  clock.advance(29s);
  EXPECT_EQ(fakes.disks->entered, 2);
  tick(1s, [&] { return fakes.disks->entered == 3; });
}

TEST_F(HubTest, NetworkRatesStartAtZero) {
  std::optional<Collector> got(std::in_place, runtime, hub->subscribe(ProviderKind::network, 0));
  ASSERT_TRUE(eventually([&] { return got->size() == 1 && clock.sleepers() == 1; }));
  {
    std::lock_guard lock(fakes.network->mutex);
    fakes.network->next = {{"eth0", 5000, 1500}, {"lo", 90000, 90000}};
  }
  tick(2s, [&] { return got->size() == 2; });
  EXPECT_EQ(got->payloads(), (std::vector<std::string>{R"({"rxBytesPerSec":0,"txBytesPerSec":0})",
                                                       R"({"rxBytesPerSec":2000,"txBytesPerSec":250})"}));
}

TEST_F(HubTest, CpuSampleAndUnavailableWorkers) {
  std::optional<Collector> cpu(std::in_place, runtime, hub->subscribe(ProviderKind::cpu, 0));
  std::optional<ProviderSubscription> media(hub->subscribe(ProviderKind::media, 0));
  std::optional<ProviderSubscription> audio(hub->subscribe(ProviderKind::audio, 0));
  ASSERT_TRUE(eventually([&] { return cpu->size() == 1 && log_count("sampling failed; tick skipped") == 2; }));
  // The first CPU sample starts from a fresh state and refreshes twice, 200 ms apart.
  EXPECT_EQ(fakes.info->cpu_resets, 1);
  EXPECT_EQ(fakes.info->cpu_refreshes, 2);
  EXPECT_EQ(cpu->payloads()[0], R"({"usagePercent":12.5,"perCore":[10.0,15.0],"coreCount":2,"frequencyMhz":3100})");
  std::set<std::string> errors;
  for (const auto& w : capture.find(hub_log_target, "sampling failed; tick skipped"))
    errors.insert(w.field("provider")->get<std::string>() + " " + w.field("error")->get<std::string>());
  EXPECT_EQ(errors, (std::set<std::string>{"audio:500 the audio provider worker is unavailable",
                                           "media:1000 the media provider worker is unavailable"}));
}

// With the program's clock the kernel reads wait for their ticks on a pool timer: they come no
// earlier than the grid, and the last release ends a sampler whose read still waits (an hour
// ahead), the read never running.
TEST(HubProgramClockTest, ReadsComeOnTheGridAndAReleaseEndsAWaitingRead) {
  FakeSources fakes;
  runtime::Runtime runtime{{2, 2}};
  auto hub = ProviderHub::create(runtime, fakes.sources);
  auto& reads = fakes.info->memory_reads;
  const auto began = std::chrono::steady_clock::now();
  std::optional<ProviderSubscription> often(hub->subscribe(ProviderKind::memory, 250));
  ASSERT_TRUE(eventually([&] { return reads >= 3; }));
  // The grid starts on the 10 ms boundary before the first read.
  EXPECT_GE(std::chrono::steady_clock::now() - began, 490ms);
  often.reset();
  ASSERT_TRUE(eventually([&] { return fakes.sources.cpu_memory.use_count() == 2; }));

  const int before = reads;
  std::optional<ProviderSubscription> hourly(hub->subscribe(ProviderKind::memory, 3'600'000));
  ASSERT_TRUE(eventually([&] { return reads == before + 1; }));
  hourly.reset();
  ASSERT_TRUE(eventually([&] { return fakes.sources.cpu_memory.use_count() == 2; }));
  EXPECT_EQ(reads, before + 1);
  EXPECT_TRUE(runtime.stop());
}

// A source of kernel files is read on the hub's loop, the runtime's session loop, so a tick
// wakes no pool thread; while another read holds the source's lock, the sample goes to the
// pool and the loop goes on serving.
TEST(HubProgramClockTest, KernelFilesAreReadOnTheSessionLoopAndABusySourceOnThePool) {
  FakeSources fakes;
  fakes.info->kernel_files = true;
  runtime::Runtime runtime{{.threads = 2, .blocking_threads = 2, .session_loop = true}};
  std::promise<std::thread::id> loop_thread;
  asio::post(runtime.session_executor(), [&] { loop_thread.set_value(std::this_thread::get_id()); });
  const auto loop = loop_thread.get_future().get();
  auto threads = [&] {
    std::lock_guard lock(fakes.info->mutex);
    return fakes.info->memory_threads;
  };
  auto hub = ProviderHub::create(runtime, fakes.sources);
  std::optional<ProviderSubscription> memory(hub->subscribe(ProviderKind::memory, 250));
  ASSERT_TRUE(eventually([&] { return fakes.info->memory_reads >= 2; }));
  for (auto id : threads()) EXPECT_EQ(id, loop);

  int before = 0;
  {
    std::lock_guard held(fakes.sources.cpu_memory->mutex);
    before = fakes.info->memory_reads;  // a read counts itself under the lock
    std::this_thread::sleep_for(300ms);  // past a tick
    std::promise<void> served;
    asio::post(runtime.session_executor(), [&] { served.set_value(); });
    EXPECT_EQ(served.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(fakes.info->memory_reads, before);
  }
  ASSERT_TRUE(eventually([&] { return fakes.info->memory_reads > before; }));
  EXPECT_NE(threads()[before], loop);
  memory.reset();
  EXPECT_TRUE(runtime.stop());
}

}  // namespace
}  // namespace plivor::providers
