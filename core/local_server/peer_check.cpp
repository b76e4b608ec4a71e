/*
 * Admits a connection only when the uid that the lookup reports for its remote end equals the one
 * fixed at construction; an unreadable endpoint or a failed lookup counts as a refusal.
 */
#include "core/local_server/peer_check.hpp"

#include "core/logging/log.hpp"

#include <unistd.h>

namespace plivor::local_server {

PeerCheck::PeerCheck(std::string_view log_target, std::shared_ptr<PeerOwnerLookup> lookup, uid_t owner)
    : target_(log_target),
      lookup_(lookup ? std::move(lookup) : make_system_peer_owner_lookup()),
      owner_(owner == static_cast<uid_t>(-1) ? ::geteuid() : owner) {}

bool PeerCheck::allowed(const boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code ec1, ec2;
  auto local = socket.local_endpoint(ec1);
  auto remote = socket.remote_endpoint(ec2);
  if (ec1 || ec2) return false;
  auto owner = lookup_->owner_of(local, remote);
  // Taken after the lookup, so a slow answer does not hold up checks on other threads; it covers
  // just the record of warnings already given.
  std::lock_guard lock(mutex_);
  if (!owner) {
    if (!warned_lookup_) {
      warned_lookup_ = true;
      logging::warn(target_, "cannot look up the owner of a connection; closing it", {{"error", owner.error()}});
    }
    return false;
  }
  if (*owner == owner_) return true;
  if (warned_uids_.insert(*owner).second) {
    logging::warn(target_, "rejected connection from another local user", {{"uid", static_cast<std::uint64_t>(*owner)}});
  }
  return false;
}

}  // namespace plivor::local_server
