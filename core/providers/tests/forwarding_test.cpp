#include "core/providers/forwarding.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <boost/asio/posix/stream_descriptor.hpp>

#include "core/logging/capture.hpp"
#include "core/plugins/rpc/events.hpp"
#include "core/plugins/rpc/transport.hpp"
#include "core/providers/tests/fake_sources.hpp"

namespace plivor::providers {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::eventually;

// The plugin's end of its standard input: reads what the host's writer sent, line by line.
class PluginStdin {
 public:
  explicit PluginStdin(int fd) : fd_(fd) {}
  ~PluginStdin() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // The next line, or nothing within 10 s.
  std::optional<std::string> line() {
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string out = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return out;
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return std::nullopt;
      char chunk[4096];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

class ForwardingTest : public ::testing::Test {
 protected:
  ForwardingTest() {
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
    host_fd_ = fds[0];
    plugin.emplace(fds[1]);
  }
  ~ForwardingTest() override {
    if (host_fd_ >= 0) ::close(host_fd_);
  }

  // Starts the real stdin writer of a plugin run over the host's end.
  void start_writer() {
    writer_ = runtime.spawn(plugins::write_plugin_stdin(asio::posix::stream_descriptor(runtime.executor(), host_fd_),
                                                        std::move(queue.receiver)));
    host_fd_ = -1;
  }
  // One more sample; waits until it was taken and the sampler sleeps again or has stopped.
  void next_sample(std::uint64_t available) {
    const int before = fakes.info->memory_reads;
    fakes.info->set_available(available);
    clock.advance(250ms);
    ASSERT_TRUE(eventually([&] {
      return fakes.info->memory_reads == before + 1 && (clock.sleepers() == 1 || !hub->subscriber_count(key));
    }));
  }
  std::size_t log_count(std::string_view message) const { return capture.find(hub_log_target, message).size(); }

  runtime::ManualClock clock;
  testing::FakeSources fakes;
  runtime::Runtime runtime{{2, 2}};
  std::shared_ptr<ProviderHub> hub = ProviderHub::create(runtime, fakes.sources, clock);
  plugins::StdinQueue::Ends queue = plugins::StdinQueue::make(runtime.executor(), plugins::stdin_queue_capacity);
  plugins::RpcClient client{queue.senders[0], std::make_shared<plugins::PendingTable>()};
  std::optional<PluginStdin> plugin;
  logging::ScopedCapture capture;
  const SamplerKey key{250, ProviderKind::memory};

 private:
  int host_fd_ = -1;
  runtime::TaskHandle<void> writer_;
};

TEST(ProviderDataLineTest, IsTheLineTheClientWritesForTheParams) {
  using nlohmann::ordered_json;
  const std::vector<ProviderEvent> events = {
      {"memory:250", ProviderKind::memory, ordered_json::parse(R"({"usedBytes":750,"usagePercent":75.0,"swapUsedBytes":0})"), 1},
      {"disk:30000", ProviderKind::disk, ordered_json::parse(R"([{"mountPoint":"/mnt/a \"b\"\u0001\u00e9","usagePercent":1e-7}])"), 0},
      {"audio:500", ProviderKind::audio, ordered_json::parse(R"({"defaultOutput":null})"), 18446744073709551615u},
      {"cpu:250", ProviderKind::cpu, ordered_json::parse(R"({"usagePercent":null,"perCore":[-0.0,1e21,3.5],"coreCount":2})"), 42},
  };
  for (const auto& event : events) {
    EXPECT_EQ(provider_data_line(event), plugins::encode_notification("provider.data", provider_data_params(event)))
        << event.key;
  }
}

TEST_F(ForwardingTest, SlowDeliveryLogsOneLagAndCarriesOn) {
  // A plugin that does not read: its queue is full before the first event.
  for (std::size_t i = 0; i < plugins::stdin_queue_capacity; ++i) ASSERT_TRUE(queue.senders[0].try_send("{}"));
  auto stop = hub->subscribe(ProviderKind::memory, 250, client);
  ASSERT_TRUE(eventually([&] { return clock.sleepers() == 1; }));
  std::this_thread::sleep_for(20ms);  // the forwarding task took the first event and waits to deliver it
  for (std::uint64_t i = 1; i <= 70; ++i) next_sample(1000 - i);
  EXPECT_EQ(log_count("subscriber lagged; skipping to newest events"), 0u);

  start_writer();
  for (std::size_t i = 0; i < plugins::stdin_queue_capacity; ++i) ASSERT_EQ(plugin->line(), "{}");
  std::vector<std::uint64_t> used;
  for (int i = 0; i < 1 + 64; ++i) {
    auto line = plugin->line();
    ASSERT_TRUE(line);
    const auto message = json::parse(*line);
    ASSERT_EQ(message["method"], "provider.data");
    used.push_back(message["params"]["data"]["usedBytes"].get<std::uint64_t>());
    if (i == 0) {
      // Keys in declared order, at every level; no "key".
      EXPECT_EQ(line->substr(0, line->find("\"tsMs\"")),
                R"({"jsonrpc":"2.0","method":"provider.data","params":{"data":{"usedBytes":750,"totalBytes":1000,)"
                R"("usagePercent":75.0,"swapUsedBytes":0,"swapTotalBytes":0},"kind":"memory",)");
    }
  }
  // The first event, then the newest 64 of the 70 published meanwhile, in order.
  EXPECT_EQ(used.front(), 750u);
  EXPECT_EQ(used[1], 7u);
  EXPECT_EQ(used.back(), 70u);
  EXPECT_TRUE(std::is_sorted(used.begin() + 1, used.end()));
  const auto lags = capture.find(hub_log_target, "subscriber lagged; skipping to newest events");
  ASSERT_EQ(lags.size(), 1u);
  EXPECT_EQ(lags[0].level, logging::Level::debug);
  EXPECT_EQ(*lags[0].field("provider"), "memory:250");
  EXPECT_EQ(*lags[0].field("skipped"), 6u);

  // It carries on with the next sample.
  next_sample(100);
  auto after = plugin->line();
  ASSERT_TRUE(after);
  EXPECT_EQ(json::parse(*after)["params"]["data"]["usedBytes"], 900u);
  stop();
  ASSERT_TRUE(eventually([&] { return !hub->subscriber_count(key); }));
}

TEST_F(ForwardingTest, ClosedStdinEndsTheTaskAndStopsTheSampler) {
  start_writer();
  auto stop = hub->subscribe(ProviderKind::memory, 250, client);
  auto first = plugin->line();
  ASSERT_TRUE(first);
  EXPECT_EQ(json::parse(*first)["params"]["kind"], "memory");

  // A second plugin on the same key gets the latest event at once.
  auto queue2 = plugins::StdinQueue::make(runtime.executor(), plugins::stdin_queue_capacity);
  plugins::RpcClient client2(queue2.senders[0], std::make_shared<plugins::PendingTable>());
  auto stop2 = hub->subscribe(ProviderKind::memory, 250, client2);
  std::optional<std::string> initial;
  ASSERT_TRUE(eventually([&] { return queue2.receiver.try_receive(initial); }));
  EXPECT_EQ(*initial, *first);
  EXPECT_EQ(hub->subscriber_count(key), 2u);
  stop2();
  ASSERT_TRUE(eventually([&] { return hub->subscriber_count(key) == 1u; }));

  plugin->close();
  // The write of the next event fails and ends the writer; the event after it finds the
  // connection closed and ends the forwarding task, whose subscription was the last one.
  for (std::uint64_t available = 1; hub->subscriber_count(key) && available < 20; ++available) next_sample(available);
  ASSERT_TRUE(eventually([&] { return !hub->subscriber_count(key); }));
  EXPECT_EQ(log_count("last subscriber dropped; sampler stopped"), 1u);
  EXPECT_EQ(capture.find(plugins::rpc_target, "notification dropped; plugin connection closed").size(), 1u);
  stop();  // a stop after the end is harmless
}

}  // namespace
}  // namespace plivor::providers
