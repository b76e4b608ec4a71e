#include "app/host/restart.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>

namespace plivor::app::host {
namespace {

using namespace std::chrono_literals;

// 'Z' for a zombie, 0 once the process is gone.
char state_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

std::string name_of(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// A child under `name` that ends after `ms`; one that ignores SIGTERM when asked.
pid_t child(const char* name, int ms, bool ignores_term = false) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (ignores_term) ::signal(SIGTERM, SIG_IGN);
    ::prctl(PR_SET_NAME, name);
    ::usleep(static_cast<useconds_t>(ms) * 1000);
    ::_exit(0);
  }
  return pid;
}

// The web engine's helpers are ended and reaped (SIGKILL for one that ignores SIGTERM), a child
// that has ended is reaped, and a child of another name that still runs is left running.
TEST(ReapChildrenBeforeExec, EndsTheWebEngineHelpersAndLeavesOtherChildren) {
  const pid_t ended = child("ended", 0);
  const pid_t web = child("WebKitWebProces", 60'000);
  const pid_t stubborn = child("WebKitNetworkPr", 60'000, true);
  const pid_t other = child("user-program", 60'000);
  ASSERT_GT(ended, 0);
  ASSERT_GT(web, 0);
  ASSERT_GT(stubborn, 0);
  ASSERT_GT(other, 0);
  for (int i = 0; i < 400 && state_of(ended) != 'Z'; ++i) ::usleep(10'000);
  ASSERT_EQ(state_of(ended), 'Z');
  // The children have named themselves (after their signal set-up) before the sweep looks.
  for (const auto& [pid, name] : {std::pair{web, "WebKitWebProces"}, {stubborn, "WebKitNetworkPr"}, {other, "user-program"}})
    for (int i = 0; i < 400 && name_of(pid) != name; ++i) ::usleep(10'000);

  reap_children_before_exec(300ms);
  EXPECT_EQ(state_of(ended), 0);
  EXPECT_EQ(state_of(web), 0);
  EXPECT_EQ(state_of(stubborn), 0);
  EXPECT_NE(state_of(other), 0);
  EXPECT_NE(state_of(other), 'Z');
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
}

}  // namespace
}  // namespace plivor::app::host
