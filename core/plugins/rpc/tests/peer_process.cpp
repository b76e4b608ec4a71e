/*
 * Launches the Python fixture peer with its standard streams joined to three pipes and returns the
 * parent's ends as Asio descriptors, together with a pid that the result's destructor kills and
 * reaps.
 */
#include "core/plugins/rpc/tests/peer_process.hpp"

#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include "tools/source_dir/source_dir.hpp"

extern char** environ;

namespace plivor::plugins::testing {

PeerProcess::~PeerProcess() {
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
}

PeerProcess start_peer(const boost::asio::any_io_executor& ex, const std::vector<std::string>& args) {
  std::signal(SIGPIPE, SIG_IGN);  // a write to an exited peer must fail, not end the test
  int in[2], out[2], err[2];
  // Close-on-exec keeps the parent's ends out of the child; holding its own stdin write end, it
  // would see no end of input. The dup2 copies on 0, 1 and 2 lose the flag and survive.
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  std::string script = std::string(plivor::source_dir()) + "/core/plugins/rpc/tests/fixtures/peer.py";
  std::vector<std::string> argv_s = {"python3", "-u", script};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "python3", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) throw std::runtime_error("spawn python3");
  // Built directly in the caller's storage, so no second object ever owns the pid.
  return PeerProcess{pid, boost::asio::posix::stream_descriptor(ex, in[1]),
                     boost::asio::posix::stream_descriptor(ex, out[0]),
                     boost::asio::posix::stream_descriptor(ex, err[0])};
}

}  // namespace plivor::plugins::testing
