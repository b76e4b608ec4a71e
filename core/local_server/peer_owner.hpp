#pragma once
// Who owns the other end of an accepted loopback connection. The loopback servers ask before
// they read a byte and close a connection of another user. Linux answers from a sock_diag query.
//
// Threads: implementations may be called from any thread.

#include <boost/asio/ip/tcp.hpp>

#include <expected>
#include <memory>
#include <system_error>

#include <sys/types.h>

namespace plivor::local_server {

class PeerOwnerLookup {
 public:
  virtual ~PeerOwnerLookup() = default;
  // `local` and `remote` as the server's socket sees them.
  virtual std::expected<uid_t, std::error_code> owner_of(const boost::asio::ip::tcp::endpoint& local,
                                                         const boost::asio::ip::tcp::endpoint& remote) const = 0;
};

std::shared_ptr<PeerOwnerLookup> make_system_peer_owner_lookup();

}  // namespace plivor::local_server
