// The one managed CPython 3.14 that Python plugins run on: found in the data root's `tools`
// folder, or installed there by uv ("python install 3.14"). Every Python plugin, the retry
// command and --provision share one ManagedPythonRuntime; one install attempt runs at a time
// (an async lock within the process, a lock file in `tools` across processes), and a caller
// that waited behind another attempt takes its outcome.
//
// Threads: every member may be called from any thread; status changes are broadcast to every
// subscriber (capacity 16, a slow one is told it lagged).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/plugins/runtime/control_channel.hpp"
#include "core/runtime/async_mutex.hpp"
#include "core/runtime/broadcast_channel.hpp"
#include "core/runtime/clock.hpp"

namespace plivor::plugins {

inline constexpr std::string_view managed_python_version = "3.14";

enum class RuntimeFailureKind { offline, uv_missing, other };

struct RuntimeStatus {
  enum class State { absent, installing, ready, failed };
  State state = State::absent;
  std::optional<std::string> detail;  // installing: the latest non-blank line uv wrote
  std::string message;                // failed
  RuntimeFailureKind kind = RuntimeFailureKind::other;  // failed

  static RuntimeStatus absent() { return {}; }
  static RuntimeStatus ready() { return {State::ready, {}, {}, {}}; }
  static RuntimeStatus installing(std::optional<std::string> detail = std::nullopt) {
    return {State::installing, std::move(detail), {}, {}};
  }
  static RuntimeStatus failed(std::string message, RuntimeFailureKind kind) {
    return {State::failed, {}, std::move(message), kind};
  }
  bool operator==(const RuntimeStatus&) const = default;
};

// {"state":"ready"}, {"state":"installing","detail":null}, {"state":"failed","message":..,"kind":..}
std::string serialize_runtime_status(const RuntimeStatus& status);
// "Offline", "UvMissing", "Other": the kind as log fields write it.
std::string_view failure_kind_log_name(RuntimeFailureKind kind);
RuntimeFailureKind classify_download_error(std::string_view text);
// True when `install_dir` holds a "cpython-3.14*" folder with bin/python3 (or python.exe).
bool find_managed_python(const std::filesystem::path& install_dir);

class ManagedPythonRuntime : public std::enable_shared_from_this<ManagedPythonRuntime> {
 public:
  static std::shared_ptr<ManagedPythonRuntime> create(std::filesystem::path install_dir,
                                                      std::optional<std::filesystem::path> uv_override,
                                                      runtime::Clock& clock = runtime::system_clock());

  RuntimeStatus current_status() const;
  runtime::BroadcastChannel<RuntimeStatus>::Receiver subscribe_status();
  const std::filesystem::path& install_dir() const { return install_dir_; }
  std::uint64_t finished_attempts() const { return finished_attempts_.load(); }

  // One shared install attempt; the status after it (or the current one when none was needed).
  boost::asio::awaitable<RuntimeStatus> provision();

  ManagedPythonRuntime(std::filesystem::path install_dir, std::optional<std::filesystem::path> uv_override,
                       runtime::Clock& clock);

 private:
  friend struct ProvisionAttempt;
  void set_status(RuntimeStatus status);
  boost::asio::awaitable<RuntimeStatus> run_install();

  std::filesystem::path install_dir_;
  std::optional<std::filesystem::path> uv_override_;
  runtime::Clock& clock_;
  runtime::BroadcastChannel<RuntimeStatus> status_updates_{16};
  mutable std::mutex status_mutex_;
  RuntimeStatus status_;
  runtime::AsyncMutex provision_lock_;
  std::atomic<std::uint64_t> finished_attempts_{0};
};

// Who to tell that a plugin waits: (status word "starting", error text).
using WaitStatusPublisher = std::function<void(std::string_view error_text)>;

// Before every launch of a Python plugin: true once the runtime is ready, false when a stop
// arrived (or the control channel closed) while waiting between attempts.
boost::asio::awaitable<bool> wait_for_python_runtime(ManagedPythonRuntime& python, std::string_view plugin_id,
                                                     const WaitStatusPublisher& publish_starting,
                                                     ControlReceiver& control, runtime::Clock& clock);

}  // namespace plivor::plugins
