#pragma once
// Closing a loopback connection so that the peer reads the last answer. Closing a socket with
// unread bytes in it makes the kernel send a reset, and a client still sending its body (a
// refused upload, a refused connection's request) then sees the reset instead of the answer.
//
// Threads: on the connection's own strand.

#include "core/local_server/connection_table.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <chrono>
#include <memory>
#include <string>

namespace plivor::local_server {

// How long a closing connection keeps reading what the peer still sends.
inline constexpr std::chrono::milliseconds kLinger{2000};

// After the answer is written: shuts the sending side, then reads and drops what arrives until
// the peer closes or `linger` passes, and closes. Never throws.
boost::asio::awaitable<void> close_after_answer(boost::beast::tcp_stream& stream,
                                                std::chrono::milliseconds linger = kLinger);

// A connection the table refused: "503 Service Unavailable" with `body` as plain text (none when
// empty), nothing of the request read, then closed as above. Takes one refusal of `table` (or
// ends the one the caller took: `taken`), or only closes the socket when too many answers are
// under way. Never throws.
boost::asio::awaitable<void> answer_unavailable(boost::asio::ip::tcp::socket socket, std::string body,
                                                std::shared_ptr<ConnectionTable> table,
                                                std::chrono::milliseconds linger = kLinger, bool taken = false);

}  // namespace plivor::local_server
