/*
 * Checks how a call travels through the Dispatcher: the name is looked up, the arguments are
 * decoded, and a bound body or one of the legacy dispatcher answers. The `Dispatching` fixture
 * runs async rows on its own io_context, so their answers come only while a test runs `io`, and
 * sync rows answer inside `invoke`. The last test gives the dispatcher a task group on a real
 * runtime instead, where bodies run on other threads and can be ended from outside.
 */
#include "app/commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <mutex>
#include <thread>

#include "app/commands/arguments.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/task_group.hpp"

namespace plivor::app::commands {
namespace {

using nlohmann::json;

// `answers` collects the replies in the order they arrive, each with its command name, and that
// order is what several tests compare.
struct Dispatching : ::testing::Test {
  boost::asio::io_context io;
  host::CommandDispatcher legacy;
  Dispatcher dispatcher{{&legacy, io.get_executor(), {}}};
  host::StateRegistry state;
  std::vector<std::pair<std::string, CommandResult>> answers;

  // The result says whether the dispatcher took the name, not whether the command succeeded. The
  // answer goes to `answers`, for an async row only once `io` runs.
  bool call(std::string name, json args, bool bytes = false, std::string window = "bar") {
    host::Invocation inv{name, window, std::move(args), bytes, &state,
                         [this, name](CommandResult r) { answers.emplace_back(name, std::move(r)); }};
    return dispatcher.invoke(inv);
  }
  // Makes one call, runs `io` until the answer is in and gives its error text, or an empty string
  // when it succeeded. The `restart()` at the end makes `io` usable for the next case.
  std::string error_of(std::string name, json args, bool bytes = false) {
    answers.clear();
    EXPECT_TRUE(call(name, std::move(args), bytes));
    io.run();
    io.restart();
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() || answers[0].second ? std::string() : answers[0].second.error();
  }
};

TEST_F(Dispatching, ArgumentTexts) {
  // No bodies are bound, so "is not built yet" means that the arguments were accepted. It shows
  // that `generation` may be missing or null while `level` may be neither, that `value` must be
  // present but may be null, and that unknown keys are ignored. Arguments that are an array count
  // as having no keys.
  struct Case {
    const char* command;
    json args;
    bool bytes;
    std::string error;
  } cases[] = {
      {"ui_log", {{"message", "m"}}, false,
       "invalid args `level` for command `ui_log`: command ui_log missing required key level"},
      {"ui_log", json::array({1}), false,
       "invalid args `level` for command `ui_log`: command ui_log missing required key level"},
      {"ui_log", {{"level", nullptr}, {"message", "m"}}, false,
       "invalid args `level` for command `ui_log`: invalid type: null, expected a string"},
      {"close_flyout", {{"generation", "3"}}, false,
       "invalid args `generation` for command `close_flyout`: invalid type: string \"3\", expected an integer"},
      {"close_flyout", {{"generation", nullptr}}, false, "command `close_flyout` is not built yet"},
      {"close_flyout", json::object(), false, "command `close_flyout` is not built yet"},
      {"surface_ready", {{"devicePixelRatio", true}}, false,
       "invalid args `devicePixelRatio` for command `surface_ready`: invalid type: boolean `true`, expected f64"},
      {"update_config", {{"path", "x"}, {"value", nullptr}, {"unknown", 1}}, false, "command `update_config` is not built yet"},
      {"update_config", {{"path", "x"}}, false,
       "invalid args `value` for command `update_config`: command update_config missing required key value"},
      {"open_url", json::object(), true,
       "invalid args `url` for command `open_url`: command open_url expected a value for key url but the IPC call used a "
       "bytes payload"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.command, c.args, c.bytes), c.error) << c.command << " " << c.args;
}

TEST_F(Dispatching, NamesOutsideTheTableAreNotHandledAndNotAnswered) {
  EXPECT_FALSE(call("Ui_log", json::object()));
  EXPECT_FALSE(call("plugin:event|emit", json::object()));
  // Runs `io` as well, so that an answer still waiting there would show.
  io.run();
  EXPECT_TRUE(answers.empty());
}

TEST_F(Dispatching, BodiesFromEveryOrigin) {
  // Names without a body of their own in the dispatcher are answered by the legacy one, which also
  // gets the window of the call.
  ASSERT_TRUE(legacy.add("legal_status", [](const json&, const host::CommandCall& c) -> CommandResult {
    return nlohmann::ordered_json{{"window", c.window}};
  }));
  ASSERT_TRUE(legacy.add("set_autostart", [](const json& args, const host::CommandCall&) -> CommandResult {
    return nlohmann::ordered_json(args.at("enabled").get<bool>());
  }));
  // All three are refused: a name the legacy dispatcher has a body for, an async row offered a
  // sync body, and a name outside the table.
  EXPECT_FALSE(dispatcher.bind_sync("legal_status", [](const CallContext&) -> CommandResult { return {}; }));
  EXPECT_FALSE(dispatcher.bind_sync("check_update", [](const CallContext&) -> CommandResult { return {}; }));
  EXPECT_FALSE(dispatcher.bind_sync("no_such_command", [](const CallContext&) -> CommandResult { return {}; }));
  // An exception thrown by a body must not leave `invoke`; its text becomes the error of the
  // answer.
  ASSERT_TRUE(dispatcher.bind_sync("focus_bar", [](const CallContext&) -> CommandResult { throw std::runtime_error("boom"); }));
  EXPECT_TRUE(call("legal_status", json::object(), false, "settings"));
  EXPECT_TRUE(call("set_autostart", {{"enabled", true}}));
  // The number 1 is refused while the arguments are decoded, so the body with its `get<bool>()` is
  // not reached.
  EXPECT_TRUE(call("set_autostart", {{"enabled", 1}}));
  EXPECT_TRUE(call("focus_bar", json::object()));
  io.run();
  ASSERT_EQ(answers.size(), 4u);
  // The order is `legal_status`, `focus_bar`, then the two `set_autostart` calls in the order they
  // were made, although `focus_bar` was called last.
  EXPECT_EQ(answers[0].second->dump(), R"({"window":"settings"})");
  EXPECT_EQ(answers[1].second.error(), "boom");  // sync rows answer before the async ones run
  EXPECT_EQ(answers[2].second->dump(), "true");
  EXPECT_EQ(answers[3].second.error(),
            "invalid args `enabled` for command `set_autostart`: invalid type: integer `1`, expected a boolean");
}

TEST_F(Dispatching, AsyncRowsAnswerInAnyOrder) {
  ASSERT_TRUE(dispatcher.bind_async("check_update", [](CallContext) -> boost::asio::awaitable<CommandResult> {
    // Called first but waiting 20 ms, so an answer given in call order would put it ahead of the
    // fast one.
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(20));
    co_await timer.async_wait(boost::asio::use_awaitable);
    co_return nlohmann::ordered_json("slow");
  }));
  ASSERT_TRUE(dispatcher.bind_async("store_refresh", [](CallContext) -> boost::asio::awaitable<CommandResult> {
    co_return nlohmann::ordered_json("fast");
  }));
  EXPECT_TRUE(call("check_update", json::object()));
  EXPECT_TRUE(call("store_refresh", json::object()));
  EXPECT_TRUE(answers.empty());  // handled, answered by the tasks
  io.run();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].first, "store_refresh");
  EXPECT_EQ(answers[1].first, "check_update");
}

// In a task group the async rows run on the runtime; the group's stop ends a body still waiting,
// and a call after the stop never reaches its answer.
TEST(DispatchingInAGroup, AsyncRowsRunInTheGroupAndEndWithIt) {
  runtime::Runtime rt({2, 1});
  runtime::TaskGroup group(rt, std::chrono::milliseconds(0), std::chrono::seconds(2));
  host::CommandDispatcher legacy;
  Dispatcher dispatcher({&legacy, rt.executor(), {}, &group});
  // Guards `answers` and `bodies`, which the runtime's threads change while the test reads them.
  std::mutex mutex;
  std::vector<std::string> answers;
  int bodies = 0;
  ASSERT_TRUE(dispatcher.bind_async("check_update", [&](CallContext) -> boost::asio::awaitable<CommandResult> {
    {
      std::lock_guard lock(mutex);
      ++bodies;
    }
    // An hour is far longer than the test runs, so only the stop of the group can end this body.
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::hours(1));
    co_await timer.async_wait(boost::asio::use_awaitable);
    co_return nlohmann::ordered_json("late");
  }));
  ASSERT_TRUE(dispatcher.bind_async("store_refresh", [](CallContext) -> boost::asio::awaitable<CommandResult> {
    co_return nlohmann::ordered_json("fast");
  }));
  host::StateRegistry state;
  auto call = [&](std::string name) {
    host::Invocation inv{name, "bar", json::object(), false, &state, [&, name](CommandResult r) {
                           std::lock_guard lock(mutex);
                           answers.push_back(name + ":" + (r ? r->dump() : r.error()));
                         }};
    return dispatcher.invoke(inv);
  };
  EXPECT_TRUE(call("store_refresh"));
  EXPECT_TRUE(call("check_update"));
  // Waits at most 400 times 5 ms, about 2 seconds, for one exact state: the fast row has answered,
  // the slow body has begun, and it is the only task left. The lock is given back before each
  // sleep, or the bodies could not get on.
  for (int i = 0; i < 400; ++i) {
    {
      std::lock_guard lock(mutex);
      // The fast row's answer comes before its task has left the group.
      if (answers.size() == 1 && bodies == 1 && group.running() == 1) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(group.running(), 1u);
  EXPECT_FALSE(group.stop());  // the waiting body was aborted
  EXPECT_EQ(group.running(), 0u);
  // The name is still in the table, so the call counts as taken even though the group no longer
  // runs its body.
  EXPECT_TRUE(call("check_update"));
  // Leaves time for a stray answer to arrive before the list is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::lock_guard lock(mutex);
  // The fast answer and at least one for `check_update`. How many follow and what they say is left
  // open; they just may not carry the "late" of a body that ran to its end.
  ASSERT_GE(answers.size(), 2u);
  EXPECT_EQ(answers[0], "store_refresh:\"fast\"");
  for (std::size_t i = 1; i < answers.size(); ++i) {
    EXPECT_TRUE(answers[i].starts_with("check_update:")) << answers[i];
    EXPECT_NE(answers[i], "check_update:\"late\"");
  }
}

}  // namespace
}  // namespace plivor::app::commands
