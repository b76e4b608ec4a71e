// The platform's file-system change notifier (linux/ holds the inotify one): one folder, or a
// folder with every folder below it, also those created later. Notifications are delivered one at
// a time on a strand of the executor given; destroying the notifier stops them before the
// destructor returns, and so does cancelling `stop` (the runtime's token: its stop then waits for
// no read). The executor's context must outlive the notifier.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include "core/runtime/cancellation_token.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace plivor::files {

struct FileEvent {
  enum class Kind { access, create, modify, remove, other };
  // What a modification changed: the content, the attributes, or the name (a rename, reported
  // for the old and the new name alike).
  enum class Change { any, data, metadata, name, other };

  Kind kind = Kind::other;
  std::vector<std::filesystem::path> paths;
  Change change = Change::any;  // for Kind::modify
};

struct NotifierError {
  std::string text;
};

using Notification = std::variant<FileEvent, NotifierError>;

class FileNotifier {
 public:
  enum class Depth { folder, recursive };
  using Handler = std::function<void(const Notification&)>;

  virtual ~FileNotifier() = default;

  // Watches `folder` (and with Depth::recursive every folder below it, never following a link).
  // The error is the system's text when the folder itself cannot be watched; folders below it
  // that cannot be watched are reported through the handler.
  static std::expected<std::unique_ptr<FileNotifier>, std::string> watch_folder(
      const boost::asio::any_io_executor& executor, const std::filesystem::path& folder, Handler handler,
      Depth depth = Depth::folder, runtime::CancellationToken stop = {});
};

}  // namespace plivor::files
