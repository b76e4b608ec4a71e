/*
 * Sends events from several threads through one file pipeline and checks the written file. The
 * lines of different threads may mix in any way, but those of one thread must keep their order and
 * carry that thread's own span. A scope object installs the pipeline as override and restores the
 * former one at its end.
 */
#include "core/logging/init.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "core/logging/tests/test_support.hpp"

namespace plivor::logging {
namespace {

using testing::fake_clock;
using testing::read_lines;
using testing::set_fake_now;
using testing::TempDir;
using testing::utc_us;

// Routes events to a pipeline built here, for the life of the scope.
struct ScopedPipeline {
  // set_override returns the subscriber it replaces, which is kept so that the destructor can put
  // it back.
  explicit ScopedPipeline(std::shared_ptr<Subscriber> s) : previous(set_override(std::move(s))) {}
  ~ScopedPipeline() { set_override(std::move(previous)); }
  std::shared_ptr<Subscriber> previous;
};

TEST(FilePipeline, ManyThreadsKeepTheirOwnOrder) {
  TempDir dir;
  set_fake_now(utc_us(2026, 3, 1, 12, 0, 0));
  auto writer = LogWriter::open({dir.path(), &fake_clock, kQueueCapacity, {}});
  ASSERT_TRUE(writer.has_value());
  std::shared_ptr<LogWriter> shared = std::move(*writer);
  constexpr int kThreads = 4, kEach = 2000;
  {
    ScopedPipeline scope(std::make_shared<FilePipeline>(Filter::defaults(), shared, &fake_clock));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        Span span("worker", {{"thread", t}});
        for (int i = 0; i < kEach; ++i) {
          info("plivor::test", "tick", {{"thread", t}, {"seq", i}});
          debug("plivor::test", "filtered out", {{"seq", i}});
        }
      });
    }
    // Joined inside the scope, so that no thread still emits once the override is gone.
    for (auto& th : threads) th.join();
  }
  // Stopping comes before reading, so that queued lines are in the file. No line may be dropped,
  // or the sequence check below would meet a gap.
  ASSERT_TRUE(shared->stop());
  EXPECT_EQ(shared->dropped(), 0u);

  const auto lines = read_lines(dir.path() / "plivor.log.2026-03-01");
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEach));
  // Holds the sequence number due next for each thread: the first line of thread 2 must carry 0,
  // its next one 1, whatever other threads wrote between them.
  std::vector<int> next(kThreads, 0);
  for (const auto& line : lines) {
    const auto j = nlohmann::ordered_json::parse(line);
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    ASSERT_EQ(keys, (std::vector<std::string>{"timestamp", "level", "fields", "target", "span", "spans"}));
    const int t = j["fields"]["thread"].get<int>();
    ASSERT_EQ(j["span"]["thread"].get<int>(), t);
    ASSERT_EQ(j["fields"]["seq"].get<int>(), next[t]++);
  }
}

}  // namespace
}  // namespace plivor::logging
