// Start at login: the status the settings window and the tray show, the shared record that
// serialises every operation on the registration, and the first-start registration.
//
// The registration itself lives with the desktop (linux/autostart_xdg.hpp); this file only sees
// it through AutostartBackend, so the rules are tested without touching a real session.
//
// Threads: operations block and run on the runtime's blocking pool (request()); the first start
// runs on the main thread inside setup, before any window exists.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "app/platform/poison_mutex.hpp"

namespace plivor::config {
class ConfigWatcher;
}
namespace plivor::runtime {
class Runtime;
}

namespace plivor::app::platform::autostart {

inline constexpr std::string_view log_target = "plivor::platform::autostart";
inline constexpr std::string_view changed_event = "autostart-changed";

enum class State : std::uint8_t { unavailable = 0, ready = 1, failed = 2 };

struct AutostartStatus {
  State state = State::unavailable;
  std::optional<bool> registered;  // none for unavailable, and for failed when unreadable
  bool operator==(const AutostartStatus&) const = default;
};

// {"state":"ready","registered":true}, {"state":"failed","registered":null}, {"state":"unavailable"}.
std::string status_json(const AutostartStatus& status);
// The same forms; white space around the object is allowed, nothing else after it.
std::expected<AutostartStatus, std::string> parse_status(std::string_view text);

// How the tray's check item follows a status.
struct CheckItemState {
  bool enabled;
  bool checked;
};
CheckItemState check_item_state(const AutostartStatus& status);

struct AutostartRequest {
  enum class Kind { read, set, toggle } kind = Kind::read;
  bool enabled = false;  // for set
  static AutostartRequest read() { return {}; }
  static AutostartRequest set(bool enabled) { return {Kind::set, enabled}; }
  static AutostartRequest toggle() { return {Kind::toggle, false}; }
};

// Where the registration is kept. Errors are texts for the log.
class AutostartBackend {
 public:
  virtual ~AutostartBackend() = default;
  virtual std::expected<bool, std::string> is_registered() = 0;
  virtual std::expected<void, std::string> set_registered(bool enabled) = 0;
};

// Sets the first-start marker; true when it was newly set (this is the first start).
using MarkInitialized = std::function<std::expected<bool, std::string>()>;
// Sends `autostart-changed` with the status's JSON to every window and the program's own
// listeners; an error text when it could not.
using EmitChanged = std::function<std::expected<void, std::string>(std::string_view payload)>;

// "autostart operation failed; retry in Settings > System or check your operating system's
// login settings" with `operation` ("initialize", "set" or "read") and `error`.
void log_autostart_failure(std::string_view operation, std::string_view error);

// The marker on the configuration owner: `autostartInitialized` set and saved.
std::expected<bool, std::string> mark_autostart_initialized(config::ConfigWatcher& config);

class Autostart {
 public:
  Autostart(std::shared_ptr<AutostartBackend> backend, MarkInitialized mark, EmitChanged emit, bool init_failed,
            AutostartStatus status);

  // First start (setup): registers without being asked when the marker was new, then reads the
  // registration for the initial status. Emits nothing.
  static std::shared_ptr<Autostart> first_start(std::shared_ptr<AutostartBackend> backend, MarkInitialized mark,
                                                EmitChanged emit);
  // A program that may not register (one run from a build or source folder): every operation
  // answers unavailable and touches neither a registration nor the first-start marker.
  static std::shared_ptr<Autostart> unavailable();

  // One operation under the record's lock; the status, or "autostart unavailable; restart
  // plivor" when the lock is poisoned. Blocks: run it on the blocking pool.
  std::expected<AutostartStatus, std::string> run_operation(AutostartRequest request);

  // The recorded status, or none when the lock is poisoned.
  std::optional<AutostartStatus> current_status();

  // Replaces the emitter, for setup once the windows and the tray exist.
  void set_emitter(EmitChanged emit);

  PoisonMutex& mutex_for_test() { return mutex_; }

 private:
  std::expected<void, std::string> change_to(bool want);

  std::shared_ptr<AutostartBackend> backend_;  // none when unavailable
  MarkInitialized mark_;
  PoisonMutex mutex_;
  EmitChanged emit_;  // guarded by mutex_
  bool init_failed_;  // guarded by mutex_
  AutostartStatus status_;  // guarded by mutex_
};

// Runs the operation on the runtime's blocking pool and awaits it. A worker that ends without
// an answer is logged and answered "autostart worker stopped; retry in Settings > System".
boost::asio::awaitable<std::expected<AutostartStatus, std::string>> request(runtime::Runtime& runtime,
                                                                            std::shared_ptr<Autostart> record,
                                                                            AutostartRequest req);

}  // namespace plivor::app::platform::autostart
