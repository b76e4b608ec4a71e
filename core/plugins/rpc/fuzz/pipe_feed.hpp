// Fuzz inputs through a real pipe: a thread of its own writes the input and closes its end (so
// inputs larger than the pipe's buffer work), while `consume` reads the other end on an
// io_context until everything it started has ended.
#pragma once

#include <csignal>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

namespace plivor::plugins::fuzzing {

template <class Consume>
void feed_through_pipe(std::string_view input, Consume consume) {
  std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early ends the writer with EPIPE
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
  std::thread writer([input, fd = fds[1]] {
    for (std::size_t done = 0; done < input.size();) {
      const ssize_t n = ::write(fd, input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  boost::asio::io_context io;
  boost::asio::co_spawn(io, consume(boost::asio::posix::stream_descriptor(io, fds[0])), [](std::exception_ptr e) {
    if (e) std::abort();
  });
  io.run();
  writer.join();
}

}  // namespace plivor::plugins::fuzzing
