/*
 * Exercises the single-instance claim with real sockets, lock files and forked processes in
 * temporary folders. The first acquire_instance call for a folder and name yields an InstanceLock,
 * a later one yields HandedOver while that lock is held. The holder's listen callback runs from
 * the GLib default main context, so the tests pump that context before they expect a handoff to be
 * counted. Where another process must hold or approach the lock, a forked child does it and
 * reports through a pipe or its exit code.
 */
#include "app/lifecycle/single_instance.hpp"

#include <gtest/gtest.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "core/files/temp_dir.hpp"

namespace plivor::app::lifecycle {
namespace {

using namespace std::chrono_literals;

// Runs the default main context until `done` or 5 s.
template <class F>
bool pump_until(F done) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // FALSE makes the iteration return at once when nothing is pending; a blocking one could sleep
    // past the deadline. The short sleep after it keeps the loop from spinning.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

// Claims the name and expects to become its holder. Null means the claim failed or was handed
// over, with the test failure already recorded. The name stays held only while the returned lock
// lives.
std::unique_ptr<InstanceLock> first(const std::filesystem::path& folder, std::string_view name = "app-_0") {
  auto acquired = acquire_instance(folder, name, {{"plivor"}, "/"});
  EXPECT_TRUE(acquired) << acquired.error();
  if (!acquired) return nullptr;
  auto* lock = std::get_if<std::unique_ptr<InstanceLock>>(&*acquired);
  EXPECT_NE(lock, nullptr);
  return lock ? std::move(*lock) : nullptr;
}

// The screen number is dropped, so :0 and :0.1 are one instance, while colons and slashes become
// underscores: "../../x:1" ends as ".._.._x_1", with no path separator left.
TEST(InstanceName, DisplayAndIdentifier) {
  EXPECT_EQ(instance_name("dev.plivor.desktop", ":0"), "dev.plivor.desktop-_0");
  EXPECT_EQ(instance_name("dev.plivor.desktop", ":0.1"), "dev.plivor.desktop-_0");
  EXPECT_EQ(instance_name("dev.plivor.desktop", "localhost:10.0"), "dev.plivor.desktop-localhost_10");
  EXPECT_EQ(instance_name("dev.plivor.desktop", ""), "dev.plivor.desktop-default");
  EXPECT_EQ(instance_name("a", "../../x:1"), "a-.._.._x_1");
}

TEST(InstanceFolder, RuntimeDirOrAPrivateTemporaryFolder) {
  files::TempDir tmp("instance-folder");
  EXPECT_EQ(instance_folder("/run/user/5", tmp.path()).value(), "/run/user/5");
  auto own = instance_folder(nullptr, tmp.path());
  ASSERT_TRUE(own) << own.error();
  struct stat st {};
  ASSERT_EQ(::stat(own->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(instance_folder("relative", tmp.path()));  // same folder again

  ::chmod(own->c_str(), 0777);
  auto open = instance_folder(nullptr, tmp.path());
  ASSERT_FALSE(open);
  EXPECT_NE(open.error().find("open to other users"), std::string::npos);
  ::chmod(own->c_str(), 0700);
  // Giving a folder to another owner needs root. The mode is back at 0700 here, so the owner is
  // the one thing that can be refused.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(own->c_str(), 65534, 65534), 0);
    auto foreign = instance_folder(nullptr, tmp.path());
    ASSERT_FALSE(foreign);
    EXPECT_NE(foreign.error().find("belongs to another user"), std::string::npos);
  }
  std::filesystem::remove_all(*own);
  std::filesystem::create_directory(tmp.path() / "elsewhere");
  // The link leads to a real folder and is still refused, so the check has to look at the link
  // itself and not at its target.
  std::filesystem::create_directory_symlink(tmp.path() / "elsewhere", *own);
  auto link = instance_folder(nullptr, tmp.path());
  ASSERT_FALSE(link);
  EXPECT_NE(link.error().find("not a folder"), std::string::npos);
}

TEST(SingleInstance, SecondStartHandsOverAndTheFirstIsTold) {
  files::TempDir dir("instance");
  auto lock = first(dir.path());
  ASSERT_TRUE(lock);
  int handoffs = 0;
  lock->listen([&] { ++handoffs; });
  // The long argument checks that a large command line is still delivered. This thread also pumps
  // the main context, so the claim has to return before the callback can be counted.
  auto second = acquire_instance(dir.path(), "app-_0", {{"plivor", "--anything", std::string(100000, 'x')}, "/tmp"});
  ASSERT_TRUE(second);
  ASSERT_TRUE(std::holds_alternative<HandedOver>(*second));
  EXPECT_TRUE(std::get<HandedOver>(*second).delivered);
  EXPECT_TRUE(pump_until([&] { return handoffs == 1; }));
  // Another name is another instance.
  EXPECT_TRUE(first(dir.path(), "app-_1"));
}

TEST(SingleInstance, AStaleSocketIsReplacedNeverObeyed) {
  files::TempDir dir("instance");
  // What a killed instance leaves: a socket file nobody listens on, and an unlocked lock file.
  const auto stale = dir.path() / "app-_0.sock";
  // Closing a bound Unix socket leaves its file in place, which is how the stale socket is made
  // here.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, stale.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  { std::ofstream(dir.path() / "app-_0.lock") << ""; }
  auto lock = first(dir.path());
  ASSERT_TRUE(lock);
  int handoffs = 0;
  lock->listen([&] { ++handoffs; });
  auto second = acquire_instance(dir.path(), "app-_0", {{"plivor"}, "/"});
  ASSERT_TRUE(second);
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*second));
  EXPECT_TRUE(pump_until([&] { return handoffs == 1; }));

  // Once the first ends, the next start is first again and the socket file is gone.
  lock.reset();
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(first(dir.path()));
}

// SIGKILL lets no destructor run, so the lock can be freed only by the kernel when the process
// ends. The holder is therefore a child that claims the name, reports it and then just waits.
TEST(SingleInstance, KilledHolderReleasesTheLock) {
  files::TempDir dir("instance");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto acquired = acquire_instance(dir.path(), "app-_0", {{"plivor"}, "/"});
    const char ok = acquired && std::holds_alternative<std::unique_ptr<InstanceLock>>(*acquired) ? '1' : '0';
    (void)!::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  char ok = 0;
  // Blocks until the child has made its claim; without this wait the parent's own claim below
  // could come first.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, '1');
  // Held and listening but never answering on a main loop: a second start still hands over.
  auto second = acquire_instance(dir.path(), "app-_0", {{"plivor"}, "/"}, 200ms);
  ASSERT_TRUE(second);
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*second));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The waitpid above has returned, so the holder and its lock are gone. A socket file it left
  // must not stop this claim.
  EXPECT_TRUE(first(dir.path()));
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(SingleInstance, PeersOfAnotherUserAreClosedUnread) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  files::TempDir dir("instance");
  ::chmod(dir.path().c_str(), 0755);
  auto lock = first(dir.path());
  ASSERT_TRUE(lock);
  ::chmod(lock->socket_path().c_str(), 0666);  // let the stranger reach the socket at all
  int handoffs = 0;
  lock->listen([&] { ++handoffs; });
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, because a process that has given up root can no longer change it. The
    // distinct exit codes show in the parent's status which step failed.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, lock->socket_path().c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(4);
    (void)!::send(fd, "{}", 2, MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    char c;
    // The first instance closes on us without reading.
    ::_exit(::read(fd, &c, 1) <= 0 ? 0 : 5);  // end of stream or a reset
  }
  int status = 0;
  // Pump while the child waits for the close.
  EXPECT_TRUE(pump_until([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // A few more turns give a wrongly accepted handoff the chance to reach the callback before the
  // count is checked.
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(handoffs, 0);
}

// The folder alone has 205 characters, past the 108 bytes Linux gives sun_path. It does not exist
// either, yet the error must name the length.
TEST(SingleInstance, TooLongSocketPathIsAnError) {
  auto acquired = acquire_instance("/tmp/" + std::string(200, 'a'), "x", {{"plivor"}, "/"});
  ASSERT_FALSE(acquired);
  EXPECT_NE(acquired.error().find("too long"), std::string::npos);
}

}  // namespace
}  // namespace plivor::app::lifecycle
