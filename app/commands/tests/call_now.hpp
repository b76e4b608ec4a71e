#pragma once
// Test helper: invokes a command through the dispatcher and takes the answer its handler gives
// before `invoke` returns (every synchronous command does); "no answer" when none came.

#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/commands/dispatcher.hpp"

namespace plivor::app::commands::testing {

inline CommandResult call_now(Dispatcher& dispatcher, const host::StateRegistry& state, std::string window,
                              std::string command, nlohmann::json args) {
  std::optional<CommandResult> answer;
  host::Invocation inv{std::move(command), std::move(window), std::move(args), false, &state,
                       [&](CommandResult r) { answer = std::move(r); }};
  EXPECT_TRUE(dispatcher.invoke(inv));
  return answer.value_or(std::unexpected(std::string("no answer")));
}

}  // namespace plivor::app::commands::testing
