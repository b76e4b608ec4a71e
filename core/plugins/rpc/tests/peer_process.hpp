// Starts a test peer as a child with its standard streams on pipes.
#pragma once

#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

namespace plivor::plugins::testing {

struct PeerProcess {
  int pid = -1;
  boost::asio::posix::stream_descriptor stdin_pipe;
  boost::asio::posix::stream_descriptor stdout_pipe;
  boost::asio::posix::stream_descriptor stderr_pipe;
  ~PeerProcess();  // kills and reaps the child if it still runs
};

// python3 with the fixture peer script and `args`.
PeerProcess start_peer(const boost::asio::any_io_executor& ex, const std::vector<std::string>& args = {});

}  // namespace plivor::plugins::testing
