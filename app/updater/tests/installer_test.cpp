#include "app/updater/installer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "core/environment/own_variables.hpp"

namespace {

using plivor::app::updater::updated_from_variable;
using plivor::app::updater::updated_program_environment;

// The run after an update learns the version it replaced, once, and keeps what the user set; the
// program's own engine switches stay out, as for any program it starts.
TEST(UpdatedProgramEnvironment, NamesTheReplacedVersionOnceAndKeepsTheUsersVariables) {
  ::setenv(updated_from_variable, "0.9.0", 1);  // left from an earlier update
  ::setenv("PLIVOR_TEST_USER_VALUE", "kept", 1);
  plivor::environment::set_own("PLIVOR_TEST_OWN_SWITCH", "1");
  const auto entries = updated_program_environment("1.5.0");
  const auto count = [&](std::string_view prefix) {
    return std::count_if(entries.begin(), entries.end(), [&](const std::string& e) { return e.starts_with(prefix); });
  };
  EXPECT_EQ(count(std::string(updated_from_variable) + "="), 1);
  EXPECT_NE(std::find(entries.begin(), entries.end(), std::string(updated_from_variable) + "=1.5.0"), entries.end());
  EXPECT_EQ(count("PLIVOR_TEST_USER_VALUE=kept"), 1);
  EXPECT_EQ(count("PLIVOR_TEST_OWN_SWITCH="), 0);
  ::unsetenv(updated_from_variable);
  ::unsetenv("PLIVOR_TEST_USER_VALUE");
}

}  // namespace
