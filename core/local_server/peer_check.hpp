#pragma once
// The owner check every loopback server makes on an accepted connection before it reads or
// writes a byte: only the user the program runs as is served. One warning per foreign uid, and
// one for a lookup that fails, so a flood of refused connections cannot flood the log.
//
// Threads: allowed() may be called from any thread.

#include "core/local_server/peer_owner.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace plivor::local_server {

class PeerCheck {
 public:
  // `lookup` empty: the system's; `owner` -1: the process's effective uid.
  PeerCheck(std::string_view log_target, std::shared_ptr<PeerOwnerLookup> lookup = {},
            uid_t owner = static_cast<uid_t>(-1));

  bool allowed(const boost::asio::ip::tcp::socket& socket);

 private:
  std::string target_;
  std::shared_ptr<PeerOwnerLookup> lookup_;
  uid_t owner_;
  std::mutex mutex_;  // guards the two below
  std::set<uid_t> warned_uids_;
  bool warned_lookup_ = false;
};

}  // namespace plivor::local_server
