/*
 * Tests the coroutine that forwards runtime status broadcasts as window events, and the command
 * that starts provisioning again. The forwarder runs on a local io_context in two rounds, so both
 * the backlog and later messages are covered. The retry test swaps the task spawner for a counter,
 * so nothing is installed.
 */
#include "app/commands/runtime_commands.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "app/commands/app_state.hpp"
#include "app/commands/own_commands.hpp"
#include "app/commands/tests/call_now.hpp"
#include "core/files/temp_dir.hpp"
#include "core/logging/capture.hpp"

namespace plivor::app::commands {
namespace {

using plugins::RuntimeFailureKind;
using plugins::RuntimeStatus;

TEST(RuntimeStatusForwarder, ForwardsEachFormAndSaysWhatItLost) {
  // Room for three messages: after five sends the receiver has missed two and can still read the
  // last three.
  runtime::BroadcastChannel<RuntimeStatus> channel(3);
  auto receiver = channel.subscribe();
  // Five before the forwarder runs: the two oldest are lost.
  channel.send(RuntimeStatus::installing("lost"));
  channel.send(RuntimeStatus::installing("lost too"));
  channel.send(RuntimeStatus::absent());
  channel.send(RuntimeStatus::installing());
  channel.send(RuntimeStatus::installing("Downloading cpython"));
  // Must be in place before the context runs, because the lag is logged when the forwarder first
  // reads.
  logging::ScopedCapture capture;
  std::vector<std::string> sent;
  boost::asio::io_context io;
  bool ended = false;
  boost::asio::co_spawn(io, forward_runtime_status(std::move(receiver), [&](std::string_view event, const nlohmann::ordered_json& payload) {
    EXPECT_EQ(event, "runtime-status");
    sent.push_back(payload.dump());
  }), [&](std::exception_ptr) { ended = true; });
  // Lets the forwarder drain the backlog and then wait for more.
  io.run_for(std::chrono::milliseconds(50));
  // A context that ran out of work stays stopped, and a later run would return at once. Restarting
  // clears that state.
  io.restart();
  channel.send(RuntimeStatus::ready());
  channel.send(RuntimeStatus::failed("no network", RuntimeFailureKind::offline));
  // Closed right after two sends: both must still be delivered before the forwarder ends.
  channel.close();
  io.run();
  EXPECT_TRUE(ended) << "a closed broadcast ends the forwarder";
  // "installing" writes its detail even when there is none, as null. "absent" and "ready" carry
  // the state alone.
  EXPECT_EQ(sent, (std::vector<std::string>{R"({"state":"absent"})", R"({"state":"installing","detail":null})",
                                            R"({"state":"installing","detail":"Downloading cpython"})",
                                            R"({"state":"ready"})",
                                            R"({"state":"failed","message":"no network","kind":"offline"})"}));
  const auto lagged = capture.find(runtime_target, "runtime status listener lagged");
  ASSERT_EQ(lagged.size(), 1u);
  EXPECT_EQ(lagged[0].level, logging::Level::warn);
  EXPECT_EQ(*lagged[0].field("skipped"), 2);
}

TEST(RetryProvisioning, AnswersAtOnceAndLeavesTheWorkToATask) {
  files::TempDir home("plivor-retry");
  auto app = std::make_shared<AppState>();
  app->data_dir = home.path();
  app->python = plugins::ManagedPythonRuntime::create(home.path() / "tools", std::nullopt);
  int spawned = 0;
  app->spawn = [&](boost::asio::awaitable<void>) { ++spawned; };  // not run: it would install
  host::StateRegistry state;
  state.manage(app);
  state.manage(std::make_shared<MemoryProbe>());
  Dispatcher dispatcher{{}};
  bind_own_commands(dispatcher);
  // The command answers null without waiting for the work. A second call hands over a second task,
  // as calls are not merged at this level.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(commands::testing::call_now(dispatcher, state, "settings", "retry_provisioning", nlohmann::json::object())->dump(),
              "null");
  EXPECT_EQ(spawned, 2);
}

}  // namespace
}  // namespace plivor::app::commands
