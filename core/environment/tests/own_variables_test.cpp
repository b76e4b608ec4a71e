/*
 * Checks that variables set through set_own stay in this process, first by inspecting the lists
 * and then by starting a real program with the filtered environment and reading what it prints.
 * Both tests change the environment and the list of names of the test process itself.
 */
#include "core/environment/own_variables.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace plivor::environment {
namespace {

bool has_entry(const std::vector<std::string>& entries, const std::string& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

bool has_name(const std::vector<std::string>& entries, const std::string& name) {
  // The "=" is part of the prefix, so a longer name that merely begins with `name` does not match.
  return std::any_of(entries.begin(), entries.end(), [&](const std::string& e) { return e.starts_with(name + "="); });
}

TEST(OwnVariables, AVariableSetHereReachesThisProcessButNoChild) {
  ::unsetenv("PLIVOR_TEST_ENGINE_SWITCH");
  ::setenv("PLIVOR_TEST_USERS_SWITCH", "mine", 1);
  ::setenv("PLIVOR_TEST_PLAIN", "kept", 1);

  set_own("PLIVOR_TEST_ENGINE_SWITCH", "off");
  set_own("PLIVOR_TEST_USERS_SWITCH", "off");
  // The variable now exists, so this call changes nothing: the value stays "off" and the name is
  // listed once.
  set_own("PLIVOR_TEST_ENGINE_SWITCH", "again");

  EXPECT_STREQ(std::getenv("PLIVOR_TEST_ENGINE_SWITCH"), "off");
  EXPECT_STREQ(std::getenv("PLIVOR_TEST_USERS_SWITCH"), "mine") << "the user's value wins";
  // The list is process-wide and never shrinks, so this exact comparison holds only if no earlier
  // code in the process added another name.
  EXPECT_EQ(own_names(), std::vector<std::string>{"PLIVOR_TEST_ENGINE_SWITCH"});

  const auto children = for_children();
  EXPECT_FALSE(has_name(children, "PLIVOR_TEST_ENGINE_SWITCH"));
  EXPECT_TRUE(has_entry(children, "PLIVOR_TEST_USERS_SWITCH=mine")) << "a value the user set is theirs to pass on";
  EXPECT_TRUE(has_entry(children, "PLIVOR_TEST_PLAIN=kept"));
}

TEST(OwnVariables, AProgramStartedWithTheChildEnvironmentSeesItExactly) {
  set_own("PLIVOR_TEST_SPAWNED_SWITCH", "off");
  ::setenv("PLIVOR_TEST_SPAWNED_PLAIN", "a=b", 1);
  // `entries` owns the text that `envp` points to, so it has to live until the spawn.
  auto entries = for_children();
  auto envp = entry_pointers(entries);
  ASSERT_EQ(envp.back(), nullptr);

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  ::posix_spawn_file_actions_addclose(&actions, out[0]);
  char prog[] = "/usr/bin/env";
  char* argv[] = {prog, nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, prog, &actions, nullptr, argv, envp.data()), 0);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buf[4096];
  // read returns 0 only once every write end is closed, which is why the parent closes its own
  // copy before this loop.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(text.find("PLIVOR_TEST_SPAWNED_SWITCH"), std::string::npos) << text;
  // The value "a=b" shows that an entry with a second "=" arrives whole; the newlines on both
  // sides make it a full line of the output.
  EXPECT_NE(text.find("\nPLIVOR_TEST_SPAWNED_PLAIN=a=b\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace plivor::environment
