/*
 * Sends one ui.popup.show request with id 7 through forward_desktop_request for each way a desktop
 * can react, and compares the line left in the plugin's stdin queue with the expected JSON-RPC
 * text. The fake desktop's mode is fixed per case, and the clock, queue and diagnostics are built
 * anew, so no state passes between cases. The forwarding coroutine runs under run_async while a
 * second callback moves the manual clock, which only the silent case needs.
 */
#include "core/plugins/runtime/desktop_requests.hpp"

#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>

#include "core/plugins/runtime/tests/runtime_support.hpp"

namespace plivor::plugins {
namespace {

namespace asio = boost::asio;
using namespace plivor::plugins::testing;

// Takes every offered request and answers it as the case says.
class FakeDesktop final : public DesktopServices {
 public:
  enum class Mode { full, answer, fail, drop, silent };
  explicit FakeDesktop(Mode m) : mode(m) {}
  bool offer(DesktopServiceRequest request) override {
    if (mode == Mode::full) return false;
    seen.push_back(request.method);
    if (mode == Mode::answer) request.reply.send(nlohmann::json{{"shown", true}});
    if (mode == Mode::fail) request.reply.send(std::unexpected(std::string("unknown popup id \"x\"")));
    if (mode == Mode::silent) kept.push_back(std::move(request));
    return true;  // drop: the request (and its reply slot) ends here
  }
  Mode mode;
  std::vector<std::string> seen;
  // Holding a request keeps its reply sender alive, so the forwarder runs into its timeout;
  // destroying it instead gives the "desktop service stopped" answer of drop mode.
  std::vector<DesktopServiceRequest> kept;
};

TEST(DesktopRequests, EveryOutcomeIsOneAnswer) {
  struct Case {
    FakeDesktop::Mode mode;
    std::string answer;
  };
  const Case cases[] = {
      {FakeDesktop::Mode::full,
       R"({"error":{"code":-32000,"message":"desktop service queue is full or unavailable; retry later"},"id":7,"jsonrpc":"2.0"})"},
      {FakeDesktop::Mode::answer, R"({"id":7,"jsonrpc":"2.0","result":{"shown":true}})"},
      {FakeDesktop::Mode::fail, R"({"error":{"code":-32000,"message":"unknown popup id \"x\""},"id":7,"jsonrpc":"2.0"})"},
      {FakeDesktop::Mode::drop, R"({"error":{"code":-32000,"message":"desktop service stopped"},"id":7,"jsonrpc":"2.0"})"},
      {FakeDesktop::Mode::silent,
       R"({"error":{"code":-32000,"message":"desktop service timed out; query state before retrying"},"id":7,"jsonrpc":"2.0"})"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    runtime::ManualClock clock;
    FakeDesktop desktop(c.mode);
    std::vector<std::string> reported;
    MalformedInputLog diagnostics(dir.path(), [&](const std::filesystem::path&, std::string_view, std::string_view text) {
      reported.emplace_back(text);
    });
    DesktopForwardContext context{"clock", dir.path(), dir.path() / "data" / "clock", {"main"}, &desktop, &diagnostics, &clock};
    std::string written = run_async(
        [&]() -> asio::awaitable<std::string> {
          auto ex = co_await asio::this_coro::executor;
          auto stdin_queue = StdinQueue::make(ex, stdin_queue_capacity);
          RpcClient client(std::move(stdin_queue.senders[0]), std::make_shared<PendingTable>());
          LivePlugin live{{}, client, CancellationToken(), 1};
          co_await forward_desktop_request(context, live, client, nlohmann::json(7), "ui.popup.show",
                                           nlohmann::json::object());
          // Kept requests hold channels of this executor: drop them before its context ends.
          desktop.kept.clear();
          std::optional<std::string> line;
          // Does not wait: if nothing was queued, line stays empty and the case fails on the
          // comparison instead of hanging.
          stdin_queue.receiver.try_receive(line);
          co_return line.value_or("");
        }(),
        [&](auto& future) {
          if (c.mode != FakeDesktop::Mode::silent) return;
          // Advancing before the forwarder sleeps would shift the start of its wait, and the 8 s
          // given below might then not reach its deadline.
          wait_until_sleeping(clock);
          clock.advance(std::chrono::seconds(7));
          // Brackets the timeout: still pending at 7 s, over by 8 s. The 20 ms are real time,
          // giving a forwarder that woke too early the chance to finish and be noticed.
          EXPECT_NE(future.wait_for(std::chrono::milliseconds(20)), std::future_status::ready);
          clock.advance(std::chrono::seconds(1));
        });
    EXPECT_EQ(written, c.answer);
    // Each outcome except a successful answer leaves one diagnostics entry, a full queue included.
    EXPECT_EQ(reported.size(), c.mode == FakeDesktop::Mode::answer ? 0u : 1u);
  }
}

}  // namespace
}  // namespace plivor::plugins
