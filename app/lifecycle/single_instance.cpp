/*
 * Decides whether this process is the first instance and lets later starts notify that one.
 * acquire_instance tries the lock in a loop: the winner replaces the socket file, binds, listens
 * and gets an InstanceLock, while a loser sends its message with hand_over and gets a HandedOver.
 * The winner then calls InstanceLock::listen, which puts a Listener on GLib's main loop. There
 * accept_all admits peers, and read_peer or a timer ends them through finish. The peer maps have
 * no mutex, so the listener must be created and destroyed on the main-loop thread too.
 */
#include "app/lifecycle/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/logging/log.hpp"

namespace plivor::app::lifecycle {

namespace {

// Peers waiting to be read at one time; more are closed at once.
constexpr std::size_t max_pending_peers = 8;
// Counted from the accept, not from the last byte, so a peer that sends slowly does not extend its
// time.
constexpr guint peer_timeout_ms = 2000;

std::string errno_text(int error) { return std::error_code(error, std::system_category()).message(); }

// Resetting the descriptor to -1 makes a second call do nothing, so a number the system has since
// reused is not closed by mistake.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool fill_address(sockaddr_un& address, const std::filesystem::path& path) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // Equality is refused as well, to keep room for the terminating zero: with Linux's 108-byte
  // sun_path the longest accepted path has 107 bytes.
  if (path.native().size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  return true;
}

// Arguments need not be UTF-8, and a strict dump would throw on such bytes, so they are replaced.
// Cutting at the bound may leave incomplete JSON, which does no harm because the receiver counts
// bytes and does not parse them.
std::string message_bytes(const HandoffMessage& message) {
  nlohmann::json out = {{"args", message.args}, {"cwd", message.working_dir.string()}};
  std::string text = out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text.size() > max_handoff_bytes) text.resize(max_handoff_bytes);
  return text;
}

// Sends the message and closes; false when nobody listens.
bool hand_over(const sockaddr_un& address, const std::string& bytes) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // One second for a blocked send, so a first instance that has stopped reading cannot hang this
  // start.
  const timeval timeout{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return false;
  }
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE would end the
    // process.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
  return true;
}

}  // namespace

std::expected<std::filesystem::path, std::string> instance_folder(const char* xdg_runtime_dir,
                                                                  const std::filesystem::path& temp_dir) {
  if (xdg_runtime_dir != nullptr && xdg_runtime_dir[0] == '/') return std::filesystem::path(xdg_runtime_dir);
  const auto folder = temp_dir / ("plivor-" + std::to_string(::geteuid()));
  // An existing folder is accepted at this point, which is why its type, owner and mode are
  // examined afterwards.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected("cannot create the instance folder " + folder.string() + ": " + errno_text(errno));
  }
  struct stat st {};
  // lstat does not follow links, so a link to a folder fails the folder test below. For the mode
  // test, 0750 & 077 is 050 and is refused, while 0700 gives 0 and passes.
  if (::lstat(folder.c_str(), &st) != 0) {
    return std::unexpected("cannot look at the instance folder " + folder.string() + ": " + errno_text(errno));
  }
  const char* refusal = nullptr;
  if (!S_ISDIR(st.st_mode)) refusal = "it is not a folder";
  else if (st.st_uid != ::geteuid()) refusal = "it belongs to another user";
  else if ((st.st_mode & 077) != 0) refusal = "it is open to other users";
  if (refusal != nullptr) return std::unexpected("refusing the instance folder " + folder.string() + ": " + refusal);
  return folder;
}

// The dot is searched after the last colon, so dots in a host name survive: "pc.lan:0.1" becomes
// "pc.lan:0" and then "pc.lan_0". A display without a colon keeps its dots, and an empty one
// becomes "default".
std::string instance_name(std::string_view identifier, std::string_view display) {
  const std::size_t colon = display.rfind(':');
  if (colon != std::string_view::npos) {
    const std::size_t dot = display.find('.', colon);
    if (dot != std::string_view::npos) display = display.substr(0, dot);
  }
  if (display.empty()) display = "default";
  std::string name = std::string(identifier) + "-" + std::string(display);
  for (char& c : name) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-';
    if (!keep) c = '_';
  }
  return name;
}

// InstanceLock's constructor and fields are private; this friend opens them to acquire_instance,
// which is a free function. make() uses plain new because make_unique could not reach the
// constructor.
struct InstanceAccess {
  static std::unique_ptr<InstanceLock> make() { return std::unique_ptr<InstanceLock>(new InstanceLock()); }
  static int& lock_fd(InstanceLock& l) { return l.lock_fd_; }
  static int& socket_fd(InstanceLock& l) { return l.socket_fd_; }
  static std::filesystem::path& socket_path(InstanceLock& l) { return l.socket_path_; }
};

// Borrows the listening descriptor, which InstanceLock closes, but owns the accepted ones. `peers`
// and `refs` share their keys: an entry is added to both in accept_all and erased from both in
// finish.
struct InstanceLock::Listener {
  struct Peer {
    int fd = -1;
    std::size_t bytes = 0;
    guint watch = 0;
    guint timeout = 0;
  };
  // The data pointer given to a peer's two GLib sources. It lives on the heap in `refs`, so its
  // address holds until finish has removed the sources.
  struct PeerRef {
    Listener* listener;
    int fd;
  };

  int socket_fd;
  std::function<void()> on_second_instance;
  guint watch = 0;
  std::map<int, Peer> peers;
  std::map<int, std::unique_ptr<PeerRef>> refs;

  // Stops accepting first, then closes the remaining peers as not handed over, so destruction does
  // not run the callback.
  ~Listener() {
    if (watch != 0) g_source_remove(watch);
    while (!peers.empty()) finish(peers.begin()->first, false);
  }

  // The one way a peer ends. Sources go before the descriptor and the PeerRef they use, and the
  // callback runs last, when the peer is already out of both maps. An unknown descriptor is
  // ignored.
  void finish(int fd, bool handed_over) {
    auto it = peers.find(fd);
    if (it == peers.end()) return;
    if (it->second.watch != 0) g_source_remove(it->second.watch);
    if (it->second.timeout != 0) g_source_remove(it->second.timeout);
    ::close(fd);
    peers.erase(it);
    refs.erase(fd);
    if (handed_over && on_second_instance) on_second_instance();
  }

  // Takes connections until the non-blocking socket has no more, since one wake-up may stand for
  // several.
  void accept_all() {
    for (;;) {
      const int fd = ::accept4(socket_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR) continue;
        return;  // EAGAIN, or a peer that left already
      }
      ucred cred{};
      socklen_t length = sizeof cred;
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || cred.uid != ::geteuid()) {
        logging::warn(single_instance_log_target, "refusing a start hand-off from another user",
                      {{"uid", static_cast<std::int64_t>(cred.uid)}});
        ::close(fd);
        continue;
      }
      if (peers.size() >= max_pending_peers) {
        ::close(fd);
        continue;
      }
      auto ref = std::make_unique<PeerRef>(PeerRef{this, fd});
      Peer peer{fd, 0, 0, 0};
      peer.watch = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), &Listener::on_peer, ref.get());
      peer.timeout = g_timeout_add(peer_timeout_ms, &Listener::on_peer_timeout, ref.get());
      peers.emplace(fd, peer);
      refs.emplace(fd, std::move(ref));
    }
  }

  // Reads what is there; the message is complete at its end or at the bound.
  void read_peer(int fd) {
    // Bytes are counted and the buffer is overwritten by the next read. Sixteen full reads of 4096
    // reach the 65536 bound, which finishes the peer without waiting for its end of stream.
    auto it = peers.find(fd);
    if (it == peers.end()) return;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        it->second.bytes += static_cast<std::size_t>(n);
        if (it->second.bytes >= max_handoff_bytes) return finish(fd, true);
        continue;
      }
      if (n == 0) return finish(fd, true);
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      return finish(fd, false);
    }
  }

  static gboolean on_accept(gint, GIOCondition, gpointer data) {
    static_cast<Listener*>(data)->accept_all();
    return G_SOURCE_CONTINUE;
  }
  static gboolean on_peer(gint fd, GIOCondition, gpointer data) {
    auto* ref = static_cast<PeerRef*>(data);
    auto* listener = ref->listener;
    auto it = listener->peers.find(fd);
    // Zero keeps finish from removing the source that is being dispatched; G_SOURCE_REMOVE below
    // does that instead. If the peer is still there, its id is put back so that a later finish can
    // remove it.
    if (it != listener->peers.end()) it->second.watch = 0;  // this source ends if the peer is finished
    listener->read_peer(fd);
    it = listener->peers.find(fd);
    if (it == listener->peers.end()) return G_SOURCE_REMOVE;
    it->second.watch = g_source_get_id(g_main_current_source());
    return G_SOURCE_CONTINUE;
  }
  static gboolean on_peer_timeout(gpointer data) {
    auto* ref = static_cast<PeerRef*>(data);
    auto* listener = ref->listener;
    // Copied out because finish frees the PeerRef. A peer that times out is closed without running
    // the callback.
    const int fd = ref->fd;
    auto it = listener->peers.find(fd);
    if (it != listener->peers.end()) it->second.timeout = 0;
    listener->finish(fd, false);
    return G_SOURCE_REMOVE;
  }
};

InstanceLock::~InstanceLock() {
  // The listener's sources watch the socket, so they are removed before it is closed.
  listener_.reset();
  close_fd(socket_fd_);
  // Remove our socket before giving up the lock, so a new first instance's socket is never hit.
  if (!socket_path_.empty()) ::unlink(socket_path_.c_str());
  close_fd(lock_fd_);
}

void InstanceLock::listen(std::function<void()> on_second_instance) {
  // A repeated call drops the earlier listener and its open peers before the new one watches the
  // same socket.
  listener_.reset();
  listener_ = std::make_unique<Listener>();
  listener_->socket_fd = socket_fd_;
  listener_->on_second_instance = std::move(on_second_instance);
  listener_->watch = g_unix_fd_add(socket_fd_, G_IO_IN, &Listener::on_accept, listener_.get());
}

std::expected<Acquired, std::string> acquire_instance(const std::filesystem::path& folder, std::string_view name,
                                                      const HandoffMessage& message,
                                                      std::chrono::milliseconds connect_wait) {
  const auto lock_path = folder / (std::string(name) + ".lock");
  const auto socket_path = folder / (std::string(name) + ".sock");
  sockaddr_un address{};
  if (!fill_address(address, socket_path)) {
    return std::unexpected("the instance socket path " + socket_path.string() + " is too long");
  }
  auto lock = InstanceAccess::make();
  int& lock_fd = InstanceAccess::lock_fd(*lock);
  lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return std::unexpected("cannot open the instance lock " + lock_path.string() + ": " + errno_text(errno));

  const std::string bytes = message_bytes(message);
  const auto deadline = std::chrono::steady_clock::now() + connect_wait;
  for (;;) {
    // Non-blocking, so a taken lock leads to a hand-off attempt instead of a wait. The deadline is
    // checked after the attempt, so even a zero `connect_wait` makes one try.
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return std::unexpected("cannot lock " + lock_path.string() + ": " + errno_text(errno));
    }
    // Someone holds the lock: hand over. A first instance that is still starting may not listen
    // yet, and one that just died releases the lock, so both are retried until the deadline.
    if (hand_over(address, bytes)) return Acquired(HandedOver{true});
    if (std::chrono::steady_clock::now() >= deadline) return Acquired(HandedOver{false});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // First: whatever socket file is there was left by an instance that no longer holds the lock.
  if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected("cannot replace the stale instance socket " + socket_path.string() + ": " + errno_text(errno));
  }
  int& socket_fd = InstanceAccess::socket_fd(*lock);
  socket_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket_fd < 0) return std::unexpected("cannot create the instance socket: " + errno_text(errno));
  // bind creates the socket file, and under this mask the group and others get no permissions on
  // it. The mask belongs to the whole process, so it is restored right after, with bind's errno
  // saved first.
  const mode_t old_mask = ::umask(077);
  const int bound = ::bind(socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int bind_error = errno;
  ::umask(old_mask);
  if (bound != 0) {
    return std::unexpected("cannot listen on " + socket_path.string() + ": " + errno_text(bind_error));
  }
  // Recorded only once bind has succeeded, because the destructor unlinks this path. A start that
  // merely handed over leaves it empty and so does not delete the first instance's socket.
  InstanceAccess::socket_path(*lock) = socket_path;
  // From here later starts can connect; they wait in the kernel's queue until InstanceLock::listen
  // adds the watch.
  if (::listen(socket_fd, 8) != 0) {
    return std::unexpected("cannot listen on " + socket_path.string() + ": " + errno_text(errno));
  }
  return Acquired(std::move(lock));
}

}  // namespace plivor::app::lifecycle
