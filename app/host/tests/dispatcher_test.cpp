/*
 * Puts one dispatcher through calls that succeed, return an error, throw or name no command, and
 * checks that each comes back as a value or an error text. The call object shares the state
 * registry, so a counter registered after that object was built is still found by later
 * dispatches.
 */
#include "app/host/dispatcher.hpp"

#include <gtest/gtest.h>

namespace {

using namespace plivor::app::host;
using nlohmann::json;

struct Counter {
  int value = 0;
};

TEST(CommandDispatcher, AnswersValuesErrorsAndFailures) {
  CommandDispatcher d;
  ASSERT_TRUE(d.add("echo", [](const json& args, const CommandCall& call) -> CommandResult {
    return json{{"args", args}, {"window", call.window}};
  }));
  // The refused second handler replaces nothing: the echo case below still gets the first one's
  // answer.
  EXPECT_FALSE(d.add("echo", [](const json&, const CommandCall&) -> CommandResult { return json(); }));
  d.add("fails", [](const json&, const CommandCall&) -> CommandResult { return std::unexpected("bad input"); });
  d.add("throws", [](const json&, const CommandCall&) -> CommandResult { throw std::runtime_error("boom"); });
  d.add("state", [](const json&, const CommandCall& call) -> CommandResult {
    auto counter = call.state.get<Counter>("counter");
    if (!counter) return std::unexpected(counter.error());
    // The outer dereference opens the result, the inner one reaches the shared Counter, so the
    // increment outlives this call.
    return ++(*counter)->value;
  });

  StateRegistry state;
  CommandCall call{"bar", state};
  struct Case {
    std::string name;
    std::optional<json> ok;
    std::string error;
  } cases[] = {
      {"echo", json{{"args", {{"a", 1}}}, {"window", "bar"}}, ""},
      {"fails", std::nullopt, "bad input"},
      {"throws", std::nullopt, "boom"},
      {"missing", std::nullopt, "Command missing not found"},
      {"state", std::nullopt, "state not ready: counter"},  // not registered yet: an answer, no crash
  };
  for (const auto& c : cases) {
    auto r = d.dispatch(c.name, json{{"a", 1}}, call);
    if (c.ok) {
      ASSERT_TRUE(r) << c.name;
      EXPECT_EQ(*r, *c.ok);
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), c.error);
    }
  }
  ASSERT_TRUE(state.manage(std::make_shared<Counter>()));
  EXPECT_FALSE(state.manage(std::make_shared<Counter>()));
  // Both dispatches work on the one registered Counter: 0 becomes 1, then 2.
  EXPECT_EQ(*d.dispatch("state", {}, call), 1);
  EXPECT_EQ(*d.dispatch("state", {}, call), 2);
}

}  // namespace
