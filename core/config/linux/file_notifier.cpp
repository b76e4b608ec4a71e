// inotify on the data folder itself, read by one thread that an eventfd wakes for stopping.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "core/config/file_watcher.hpp"

namespace plivor::config {

namespace {

// Owns both descriptors and the thread. The handler runs on that thread, so it must not destroy
// the notifier: the destructor would then join its own thread.
class InotifyNotifier final : public FileNotifier {
 public:
  InotifyNotifier(int inotify_fd, int stop_fd, std::filesystem::path folder, Handler handler)
      : inotify_fd_(inotify_fd), stop_fd_(stop_fd), folder_(std::move(folder)), handler_(std::move(handler)) {
    // Started in the body, once the descriptors, the folder and the handler that run() uses are
    // set.
    thread_ = std::thread([this] { run(); });
  }

  // The order matters: the write makes stop_fd_ readable and wakes poll, join waits for run() to
  // leave, and only then are the descriptors closed. Closed earlier, their numbers could be reused
  // while the thread still polls them.
  ~InotifyNotifier() override {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(stop_fd_, &one, sizeof one);
    thread_.join();
    ::close(inotify_fd_);
    ::close(stop_fd_);
  }

 private:
  // The first matching group wins. Flags outside the groups are ignored, so a new subfolder,
  // IN_CREATE with IN_ISDIR, is a create.
  static FileEvent::Kind kind_of(std::uint32_t mask) {
    if (mask & (IN_ACCESS | IN_OPEN | IN_CLOSE_NOWRITE)) return FileEvent::Kind::access;
    if (mask & IN_CREATE) return FileEvent::Kind::create;
    if (mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) return FileEvent::Kind::modify;
    if (mask & (IN_DELETE | IN_DELETE_SELF)) return FileEvent::Kind::remove;
    if (mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF)) return FileEvent::Kind::rename;
    return FileEvent::Kind::other;
  }

  void run() {
    // Room for many events per read: one takes at most 16 bytes of header and 256 of name, so at
    // least 60 fit. A buffer too small for the next event would make read fail.
    alignas(inotify_event) std::array<char, 16384> buffer{};
    for (;;) {
      pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        handler_(NotifierError{std::error_code(errno, std::generic_category()).message()});
        return;
      }
      // Checked before the events, so stopping does not wait for a backlog to be handled.
      if (fds[1].revents != 0) return;
      const auto got = ::read(inotify_fd_, buffer.data(), buffer.size());
      if (got < 0) {
        // The descriptor is non-blocking, so a read with nothing to give returns here and goes
        // back to poll.
        if (errno == EINTR || errno == EAGAIN) continue;
        handler_(NotifierError{std::error_code(errno, std::generic_category()).message()});
        return;
      }
      // Events lie packed one after another, each a header and `len` bytes of padded name. With a
      // 16-byte header and a `len` of 16 for "config.json", the next event starts 32 bytes on.
      for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(got);) {
        inotify_event header;
        std::memcpy(&header, buffer.data() + at, sizeof header);
        const char* name = buffer.data() + at + sizeof(inotify_event);
        // Advanced before the overflow branch, whose continue would otherwise meet the same event
        // forever.
        at += sizeof(inotify_event) + header.len;
        if (header.mask & IN_Q_OVERFLOW) {
          // Events were lost: report one of unknown kind for the folder's entries.
          handler_(FileEvent{FileEvent::Kind::other, {folder_ / "config.json"}});
          continue;
        }
        FileEvent event{kind_of(header.mask), {}};
        // The name is padded with zeros and ends at the first one. A `len` of 0 means the event is
        // about the folder itself.
        if (header.len > 0) event.paths.push_back(folder_ / std::string(name));
        else event.paths.push_back(folder_);
        handler_(event);
      }
    }
  }

  int inotify_fd_;
  int stop_fd_;
  std::filesystem::path folder_;
  Handler handler_;
  std::thread thread_;
};

}  // namespace

std::expected<std::unique_ptr<FileNotifier>, std::string> FileNotifier::watch_folder(const std::filesystem::path& folder,
                                                                                    Handler handler) {
  const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  // IN_MOVED_TO catches files replaced by a rename, which never see a write under their final
  // name. Reads and opens are not requested.
  const std::uint32_t mask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM |
                             IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
  if (::inotify_add_watch(fd, folder.c_str(), mask) < 0) {
    // The text is taken before close, which may change errno.
    auto text = std::error_code(errno, std::generic_category()).message();
    ::close(fd);
    return std::unexpected(std::move(text));
  }
  // The counter starts at 0, so poll does not report it until the destructor writes.
  const int stop = ::eventfd(0, EFD_CLOEXEC);
  if (stop < 0) {
    auto text = std::error_code(errno, std::generic_category()).message();
    ::close(fd);
    return std::unexpected(std::move(text));
  }
  // From here the notifier owns both descriptors and closes them.
  return std::unique_ptr<FileNotifier>(new InotifyNotifier(fd, stop, folder, std::move(handler)));
}

}  // namespace plivor::config
