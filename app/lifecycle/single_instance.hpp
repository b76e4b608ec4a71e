// One plivor per application identifier and X display. The first start holds an flock on a lock
// file and listens on a Unix-domain socket beside it; a later start finds the lock taken, sends
// its arguments and working folder over the socket and ends with status 0 before it builds any
// window, tray, plugin or server. The lock, not the socket file, decides who is first, so a
// socket left behind by a killed instance is replaced, never obeyed.
//
// Threads: acquire() on the main thread before the desktop starts; the listener runs on the
// main loop (GLib's default context) and calls its callback there.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace plivor::app::lifecycle {

inline constexpr std::string_view single_instance_log_target = "plivor::single_instance";
// What the first instance reads of one hand-off; the rest is dropped unread.
inline constexpr std::size_t max_handoff_bytes = 64 * 1024;

// $XDG_RUNTIME_DIR when it is an absolute path; else `plivor-<uid>` under the temporary folder,
// created with mode 0700 and refused when it is a link, not a folder, someone else's or open to
// others.
std::expected<std::filesystem::path, std::string> instance_folder(const char* xdg_runtime_dir,
                                                                  const std::filesystem::path& temp_dir);

// "<identifier>-<display>" with the screen number dropped (":0.0" and ":0" are one display) and
// every byte outside [A-Za-z0-9._-] replaced by "_".
std::string instance_name(std::string_view identifier, std::string_view display);

// The first instance's side: the held lock and the listening socket. Dropping it closes both
// and removes the socket file, so the next start becomes the first.
class InstanceLock {
 public:
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  const std::filesystem::path& socket_path() const { return socket_path_; }

  // Watches the socket on the main loop. Each accepted peer of this user is read up to
  // `max_handoff_bytes` (or 2 s) and then `on_second_instance` runs; peers of another user are
  // closed unread. The content is never used.
  void listen(std::function<void()> on_second_instance);

 private:
  friend struct InstanceAccess;
  InstanceLock() = default;
  struct Listener;
  int lock_fd_ = -1;
  int socket_fd_ = -1;
  std::filesystem::path socket_path_;
  std::unique_ptr<Listener> listener_;
};

// The second start's side: it handed over (or found the first instance not answering) and ends.
struct HandedOver {
  bool delivered = false;
};

using Acquired = std::variant<std::unique_ptr<InstanceLock>, HandedOver>;

struct HandoffMessage {
  std::vector<std::string> args;
  std::filesystem::path working_dir;
};

// Takes the lock in `folder` under `name`, or hands `message` to the instance that holds it.
// `connect_wait` bounds how long a second start waits for a first instance that has the lock
// but is not listening yet.
std::expected<Acquired, std::string> acquire_instance(const std::filesystem::path& folder, std::string_view name,
                                                      const HandoffMessage& message,
                                                      std::chrono::milliseconds connect_wait = std::chrono::seconds(1));

}  // namespace plivor::app::lifecycle
