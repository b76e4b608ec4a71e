// The peer socket's owner from NETLINK_SOCK_DIAG: an exact lookup of the TCP socket whose
// source is the connection's remote end and whose destination is our local end.
#include "core/local_server/peer_owner.hpp"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace plivor::local_server {

namespace {

// Holds no state between calls: a lookup opens its own netlink socket, sends one request and reads
// one reply datagram, so concurrent lookups share nothing.
class SockDiagLookup final : public PeerOwnerLookup {
 public:
  std::expected<uid_t, std::error_code> owner_of(const boost::asio::ip::tcp::endpoint& local,
                                                 const boost::asio::ip::tcp::endpoint& remote) const override {
    // A v4-mapped IPv6 endpoint fails this test too; the request below fills in four address bytes
    // per end, which is enough for AF_INET alone.
    if (!local.address().is_v4() || !remote.address().is_v4()) {
      return std::unexpected(std::make_error_code(std::errc::address_family_not_supported));
    }
    int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
    // Closes the socket on every return path below, including the early error returns.
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    // If the second passes without an answer, recv fails and the caller gets its errno as an
    // error, not a uid.
    timeval timeout{1, 0};  // the kernel answers at once; never hang a connection on it
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    struct {
      nlmsghdr header;
      inet_diag_req_v2 body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // Without NLM_F_DUMP the kernel looks up the one socket that matches instead of listing many.
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    request.body.sdiag_family = AF_INET;
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = ~0U;
    // The ends are swapped on purpose. For a client on port 50000 connected to our port 8080, the
    // client's socket has source 50000 and destination 8080; unswapped, the query would describe
    // our own end of the connection.
    request.body.id.idiag_sport = htons(remote.port());
    request.body.id.idiag_dport = htons(local.port());
    // to_bytes() already yields network order, so the addresses are copied as they are while the
    // ports need htons.
    auto src = remote.address().to_v4().to_bytes();
    auto dst = local.address().to_v4().to_bytes();
    std::memcpy(&request.body.id.idiag_src[0], src.data(), 4);
    std::memcpy(&request.body.id.idiag_dst[0], dst.data(), 4);
    // Both words say that no cookie is known; any other value would be compared with the socket's
    // own cookie and could make the lookup fail.
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
      return std::unexpected(std::error_code(errno, std::system_category()));
    }
    alignas(nlmsghdr) std::array<char, 8192> buffer;
    ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0) return std::unexpected(std::error_code(errno, std::system_category()));
    auto* header = reinterpret_cast<nlmsghdr*>(buffer.data());
    for (int len = static_cast<int>(n); NLMSG_OK(header, len); header = NLMSG_NEXT(header, len)) {
      if (header->nlmsg_type == NLMSG_ERROR) {
        auto* err = static_cast<nlmsgerr*>(NLMSG_DATA(header));
        // The kernel reports a negative errno, so -2 becomes ENOENT. A zero is a plain
        // acknowledgement that carries no uid, hence also reported as not found.
        return std::unexpected(std::error_code(err->error ? -err->error : ENOENT, std::system_category()));
      }
      // The length check makes sure the whole inet_diag_msg is there before its uid is read.
      if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
          header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        return static_cast<const inet_diag_msg*>(NLMSG_DATA(header))->idiag_uid;
      }
    }
    return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  }
};

}  // namespace

std::shared_ptr<PeerOwnerLookup> make_system_peer_owner_lookup() { return std::make_shared<SockDiagLookup>(); }

}  // namespace plivor::local_server
