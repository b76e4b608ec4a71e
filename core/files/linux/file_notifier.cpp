// inotify, read by one task on a strand of the runtime. The recursive mode keeps one
// watch per folder of the tree, adds watches for folders that appear later (reporting what they
// already hold, which was created before their watch existed) and drops those that leave.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <set>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/files/file_notifier.hpp"

namespace plivor::files {

namespace {

using namespace boost::asio::experimental::awaitable_operators;

namespace fs = std::filesystem;

constexpr std::uint32_t watch_mask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK;

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

bool inside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// Whether notifications still go out; the destructor closes it while no handler runs. Recursive,
// so a handler may drop its own notifier.
struct Gate {
  std::recursive_mutex mutex;
  bool open = true;
  FileNotifier::Handler handler;

  void deliver(const Notification& n) {
    std::lock_guard lock(mutex);
    if (open) handler(n);
  }
  void close() {
    std::lock_guard lock(mutex);
    open = false;
  }
};

// The reading task's state, touched only on its strand once it runs.
class InotifyReader : public std::enable_shared_from_this<InotifyReader> {
 public:
  InotifyReader(const boost::asio::any_io_executor& strand, int inotify_fd, fs::path folder, std::shared_ptr<Gate> gate,
                bool recursive, runtime::CancellationToken stop)
      : inotify_fd_(inotify_fd), stream_(strand, inotify_fd), root_(std::move(folder)), gate_(std::move(gate)),
        recursive_(recursive), stop_(std::move(stop)) {}

  // The root's watch; its failure is the caller's error.
  std::expected<void, std::string> watch_root() {
    if (auto added = add_watch(root_, IN_ONLYDIR); !added) return std::unexpected(system_text(added.error()));
    if (recursive_) add_subfolders(root_, nullptr);
    return {};
  }

  static boost::asio::awaitable<void> run(std::shared_ptr<InotifyReader> self) {
    self->report_pending_errors();
    for (;;) {
      auto woke = co_await (self->stream_.async_read_some(boost::asio::buffer(self->buffer_),
                                                           boost::asio::as_tuple(boost::asio::use_awaitable)) ||
                            self->stop_.wait_unless_cancelled());
      if (woke.index() == 1) co_return;
      auto [ec, got] = std::get<0>(woke);
      if (ec == boost::asio::error::operation_aborted) co_return;
      if (ec) {
        if (ec == boost::asio::error::interrupted || ec == boost::asio::error::would_block) continue;
        self->gate_->deliver(NotifierError{system_text(ec.value())});
        co_return;
      }
      self->take(got);
    }
  }

 private:
  // The events of one read.
  void take(std::size_t got) {
    for (std::size_t at = 0; at + sizeof(inotify_event) <= got;) {
      inotify_event header;
      std::memcpy(&header, buffer_.data() + at, sizeof header);
      const char* name = buffer_.data() + at + sizeof(inotify_event);
      at += sizeof(inotify_event) + header.len;
      handle(header, name);
    }
  }

  struct Watch {
    fs::path path;
    std::pair<dev_t, ino_t> node;
  };

  std::expected<int, int> add_watch(const fs::path& folder, std::uint32_t extra) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(errno);
    const std::pair node{st.st_dev, st.st_ino};
    const int wd = ::inotify_add_watch(inotify_fd_, folder.c_str(), watch_mask | extra);
    if (wd < 0) return std::unexpected(errno);
    watches_[wd] = Watch{folder, node};
    return wd;
  }

  // Every folder below `folder`, links never followed; a folder met twice (a bind mount loop) is
  // skipped. With `found`, everything met is listed there too.
  void add_subfolders(const fs::path& folder, std::vector<fs::path>* found) {
    std::set<std::pair<dev_t, ino_t>> visited;
    for (const auto& [wd, watch] : watches_) visited.insert(watch.node);
    std::vector<fs::path> pending{folder};
    while (!pending.empty()) {
      const fs::path current = std::move(pending.back());
      pending.pop_back();
      std::error_code ec;
      for (fs::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path path = it->path();
        if (found) found->push_back(path);
        std::error_code type_ec;
        if (!it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !visited.insert({st.st_dev, st.st_ino}).second) continue;
        if (auto added = add_watch(path, IN_ONLYDIR | IN_DONT_FOLLOW); !added) {
          if (added.error() != ENOENT && added.error() != ENOTDIR)
            pending_errors_.push_back("cannot watch " + path.string() + ": " + system_text(added.error()));
          continue;
        }
        pending.push_back(path);
      }
    }
  }

  void forget_subtree(const fs::path& folder) {
    for (auto it = watches_.begin(); it != watches_.end();) {
      if (inside(it->second.path, folder)) {
        ::inotify_rm_watch(inotify_fd_, it->first);
        it = watches_.erase(it);
      } else {
        ++it;
      }
    }
  }

  static FileEvent classify(std::uint32_t mask) {
    using Kind = FileEvent::Kind;
    using Change = FileEvent::Change;
    if (mask & IN_CREATE) return {Kind::create, {}, Change::any};
    if (mask & (IN_DELETE | IN_DELETE_SELF)) return {Kind::remove, {}, Change::any};
    if (mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF)) return {Kind::modify, {}, Change::name};
    if (mask & (IN_MODIFY | IN_CLOSE_WRITE)) return {Kind::modify, {}, Change::data};
    if (mask & IN_ATTRIB) return {Kind::modify, {}, Change::metadata};
    return {Kind::other, {}, Change::any};
  }

  void report_pending_errors() {
    for (auto& text : std::exchange(pending_errors_, {})) gate_->deliver(NotifierError{std::move(text)});
  }

  // Events were lost: every direct entry of the root may have changed, and in the recursive mode
  // folders may have appeared unwatched.
  void recover_from_overflow() {
    FileEvent event{FileEvent::Kind::other, {root_}, FileEvent::Change::any};
    std::error_code ec;
    for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) event.paths.push_back(it->path());
    if (recursive_) add_subfolders(root_, nullptr);
    gate_->deliver(event);
    report_pending_errors();
  }

  void handle(const inotify_event& header, const char* name) {
    if (header.mask & IN_Q_OVERFLOW) {
      recover_from_overflow();
      return;
    }
    const auto watch = watches_.find(header.wd);
    if (header.mask & IN_IGNORED) {
      if (watch != watches_.end()) watches_.erase(watch);
      return;
    }
    if (watch == watches_.end()) return;  // a watch dropped a moment ago
    const fs::path path = header.len > 0 ? watch->second.path / std::string(name) : watch->second.path;
    FileEvent event = classify(header.mask);
    event.paths.push_back(path);
    std::vector<fs::path> found;
    if (recursive_ && (header.mask & IN_ISDIR) && header.len > 0) {
      if (header.mask & IN_MOVED_FROM) forget_subtree(path);
      if (header.mask & (IN_CREATE | IN_MOVED_TO)) {
        if (add_watch(path, IN_ONLYDIR | IN_DONT_FOLLOW)) add_subfolders(path, &found);
      }
    }
    gate_->deliver(event);
    for (auto& inner : found) gate_->deliver(FileEvent{FileEvent::Kind::create, {std::move(inner)}, FileEvent::Change::any});
    report_pending_errors();
  }

  int inotify_fd_;
  boost::asio::posix::stream_descriptor stream_;  // owns inotify_fd_
  fs::path root_;
  std::shared_ptr<Gate> gate_;
  bool recursive_;
  runtime::CancellationToken stop_;
  std::unordered_map<int, Watch> watches_;
  std::vector<std::string> pending_errors_;
  alignas(inotify_event) std::array<char, 16384> buffer_{};
};

// Dropping it closes the gate and ends the read: the reader races every read against `closing`,
// which stays cancelled, so an end asked for before the read began is not lost.
class InotifyNotifier final : public FileNotifier {
 public:
  InotifyNotifier(std::shared_ptr<Gate> gate, runtime::CancellationToken closing)
      : gate_(std::move(gate)), closing_(std::move(closing)) {}

  ~InotifyNotifier() override {
    gate_->close();
    closing_.cancel();
  }

 private:
  std::shared_ptr<Gate> gate_;
  runtime::CancellationToken closing_;
};

}  // namespace

std::expected<std::unique_ptr<FileNotifier>, std::string> FileNotifier::watch_folder(
    const boost::asio::any_io_executor& executor, const fs::path& folder, Handler handler, Depth depth,
    runtime::CancellationToken stop) {
  const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return std::unexpected(system_text(errno));
  auto strand = boost::asio::make_strand(executor);
  auto gate = std::make_shared<Gate>();
  gate->handler = std::move(handler);
  auto closing = stop.child();
  auto reader = std::make_shared<InotifyReader>(strand, fd, folder, gate, depth == Depth::recursive, closing);
  if (auto watched = reader->watch_root(); !watched) return std::unexpected(watched.error());
  auto notifier = std::make_unique<InotifyNotifier>(gate, closing);
  boost::asio::co_spawn(strand, InotifyReader::run(std::move(reader)), boost::asio::detached);
  return notifier;
}

}  // namespace plivor::files
