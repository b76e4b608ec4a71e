/*
 * Installs the managed Python through uv, tracks its status and holds back plugin launches until
 * it is ready. A launch enters wait_for_python_runtime, which calls provision in a loop; provision
 * takes an async lock, then a file lock, and calls run_install only if the disk still has no
 * interpreter. run_install starts uv and a separate reader coroutine that turns uv's stderr into
 * status updates and a short tail for the failure text. Statuses go out through set_status, and
 * the reader must be silenced before provision publishes the final one.
 */
#include "core/plugins/runtime/python_runtime.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/logging/log.hpp"
#include "core/plugins/process/child_process.hpp"
#include "core/plugins/runtime/process_command.hpp"
#include "core/plugins/manifest/strict_json.hpp"
#include "core/plugins/runtime/text_util.hpp"
#include "core/runtime/task.hpp"
#include "core/runtime/timeout.hpp"

namespace plivor::plugins {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace log = plivor::logging;

namespace {

// Bounds the failure message: once eight lines are held, each new line pushes out the oldest, so
// the text shows how uv ended.
constexpr std::size_t output_tail_lines = 8;
// The timeout text in run_install spells this limit out as 10 minutes, so the two have to change
// together.
constexpr auto install_limit = std::chrono::seconds(600);

std::string lower_ascii_and_latin(std::string_view text) {
  // Lower-casing of what the six phrases are made of; bytes outside ASCII pass unchanged.
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; });
  return out;
}

// Shared by one attempt and its output reader. Once `final` is set the reader publishes
// nothing more, so the attempt's final status is never followed by a stale "installing".
struct AttemptShared {
  // Guards both fields below, and is also held while a line is published.
  std::mutex mutex;
  std::deque<std::string> tail;
  bool final = false;
};

// Cross-process serialisation of installs: an exclusive lock on tools/.provision.lock.
class ProvisionFileLock {
 public:
  // Closing the descriptor also drops the flock, so the lock lasts exactly as long as this object;
  // O_CLOEXEC keeps a started uv from holding it further.
  ~ProvisionFileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Polls with LOCK_NB every 200 ms, because a blocking flock would stall the executor's thread
  // and every other coroutine on it. An errno other than EWOULDBLOCK or EINTR ends the polling,
  // and the caller goes on without the file lock.
  static asio::awaitable<ProvisionFileLock> acquire(const fs::path& dir) {
    ProvisionFileLock lock;
    std::error_code ec;
    fs::create_directories(dir, ec);
    lock.fd_ = ::open((dir / ".provision.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock.fd_ < 0) co_return lock;  // no lock file: the in-process lock still serialises
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (::flock(lock.fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) break;
      timer.expires_after(std::chrono::milliseconds(200));
      co_await timer.async_wait(asio::use_awaitable);
    }
    co_return lock;
  }
  ProvisionFileLock() = default;
  // Leaves -1 in the source so that just one destructor closes the descriptor when the lock moves
  // out of acquire.
  ProvisionFileLock(ProvisionFileLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

 private:
  int fd_ = -1;
};

}  // namespace

// Only detail and message carry free text, so they pass through the JSON serializer for quoting
// and escaping; the rest is fixed literals. An installing status without detail writes null.
std::string serialize_runtime_status(const RuntimeStatus& status) {
  using State = RuntimeStatus::State;
  switch (status.state) {
    case State::absent: return R"({"state":"absent"})";
    case State::ready: return R"({"state":"ready"})";
    case State::installing:
      return std::string(R"({"state":"installing","detail":)") +
             (status.detail ? detail::to_compact(nlohmann::json(*status.detail)) : std::string("null")) + "}";
    case State::failed: {
      std::string_view kind = status.kind == RuntimeFailureKind::offline      ? "offline"
                              : status.kind == RuntimeFailureKind::uv_missing ? "uvMissing"
                                                                              : "other";
      return std::string(R"({"state":"failed","message":)") + detail::to_compact(nlohmann::json(status.message)) +
             R"(,"kind":")" + std::string(kind) + "\"}";
    }
  }
  return "{}";
}

std::string_view failure_kind_log_name(RuntimeFailureKind kind) {
  switch (kind) {
    case RuntimeFailureKind::offline: return "Offline";
    case RuntimeFailureKind::uv_missing: return "UvMissing";
    case RuntimeFailureKind::other: return "Other";
  }
  return "Other";
}

// A plain substring search over the lowered text: "Connection refused (os error 111)" contains
// "connection refused" and gives offline. Text that matches no phrase is other.
RuntimeFailureKind classify_download_error(std::string_view text) {
  const std::string lower = lower_ascii_and_latin(text);
  for (std::string_view phrase :
       {"error sending request", "connection refused", "timed out", "dns error", "network", "failed to fetch"}) {
    if (lower.find(phrase) != std::string::npos) return RuntimeFailureKind::offline;
  }
  return RuntimeFailureKind::other;
}

// A missing or unreadable folder counts as not installed. The match is by prefix, so a patch
// release such as "cpython-3.14.2-linux" qualifies, but only if the interpreter file is in it; a
// bare folder does not.
bool find_managed_python(const fs::path& install_dir) {
  std::error_code ec;
  fs::directory_iterator it(install_dir, ec);
  if (ec) return false;
  const std::string prefix = "cpython-" + std::string(managed_python_version);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = detail::repair_utf8(it->path().filename().string());
    if (!name.starts_with(prefix)) continue;
    std::error_code e1, e2;
    if (fs::is_regular_file(it->path() / "bin" / "python3", e1) || fs::is_regular_file(it->path() / "python.exe", e2))
      return true;
  }
  return false;
}

// The first status comes from the disk alone, so an earlier install is ready without starting uv.
ManagedPythonRuntime::ManagedPythonRuntime(fs::path install_dir, std::optional<fs::path> uv_override,
                                           runtime::Clock& clock)
    : install_dir_(std::move(install_dir)), uv_override_(std::move(uv_override)), clock_(clock) {
  status_ = find_managed_python(install_dir_) ? RuntimeStatus::ready() : RuntimeStatus::absent();
}

// run_install calls shared_from_this, which throws unless a shared_ptr owns the object, so
// instances should come from here.
std::shared_ptr<ManagedPythonRuntime> ManagedPythonRuntime::create(fs::path install_dir,
                                                                   std::optional<fs::path> uv_override,
                                                                   runtime::Clock& clock) {
  return std::make_shared<ManagedPythonRuntime>(std::move(install_dir), std::move(uv_override), clock);
}

RuntimeStatus ManagedPythonRuntime::current_status() const {
  std::lock_guard lock(status_mutex_);
  return status_;
}

runtime::BroadcastChannel<RuntimeStatus>::Receiver ManagedPythonRuntime::subscribe_status() {
  return status_updates_.subscribe();
}

// Stores before sending, so a subscriber woken by an update finds that status or a newer one in
// current_status.
void ManagedPythonRuntime::set_status(RuntimeStatus status) {
  {
    std::lock_guard lock(status_mutex_);
    status_ = status;
  }
  status_updates_.send(status);
}

namespace {

// Reads until end of file or an error. An unfinished line stays in pending across reads: "Downl"
// followed by "oading\nDone" yields "Downloading", and then "Done" once the pipe ends.
asio::awaitable<void> read_install_output(asio::posix::stream_descriptor pipe, std::shared_ptr<AttemptShared> shared,
                                          std::function<void(RuntimeStatus)> publish) {
  std::vector<char> buffer(8192);
  std::string pending;
  auto take_line = [&](std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Read lossily: a stray byte must not stop the reader before uv's last lines.
    const std::string text(trim_white_space(detail::repair_utf8(line)));
    if (text.empty()) return;
    log::debug(runner_target, "uv python install", {{"line", text}});
    // Held through publish, so whoever sets final knows no installing status can follow. The lock
    // order is this mutex first, then status_mutex_ inside set_status.
    std::lock_guard lock(shared->mutex);
    if (shared->final) return;
    if (shared->tail.size() >= output_tail_lines) shared->tail.pop_front();
    shared->tail.push_back(text);
    publish(RuntimeStatus::installing(text));
  };
  for (;;) {
    auto [ec, n] = co_await pipe.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
    pending.append(buffer.data(), n);
    std::size_t start = 0, nl;
    while ((nl = pending.find('\n', start)) != std::string::npos) {
      take_line(pending.substr(start, nl - start));
      start = nl + 1;
    }
    pending.erase(0, start);
    if (ec || n == 0) break;
  }
  if (!pending.empty()) take_line(std::move(pending));
}

}  // namespace

asio::awaitable<RuntimeStatus> ManagedPythonRuntime::provision() {
  if (current_status().state == RuntimeStatus::State::ready) co_return RuntimeStatus::ready();
  // Read before waiting for the lock. If two callers both see 4 and the first one's install fails,
  // the count becomes 5; the second then gets the lock, sees the difference and returns that
  // failure instead of running uv again.
  const std::uint64_t seen = finished_attempts_.load();
  auto guard = co_await provision_lock_.lock();
  if (current_status().state == RuntimeStatus::State::ready || finished_attempts_.load() != seen)
    co_return current_status();

  auto file_lock = co_await ProvisionFileLock::acquire(install_dir_);
  RuntimeStatus result;
  // Looked up again under the file lock, since the cached status knows nothing of installs by
  // other processes.
  if (find_managed_python(install_dir_)) {
    result = RuntimeStatus::ready();  // another process installed it meanwhile
  } else {
    // Covers an exception or a coroutine destroyed mid-install, which would otherwise leave the
    // status at installing. The attempt count does not rise then, so a waiting caller makes its
    // own attempt.
    bool abandoned = true;
    struct Abandon {
      ManagedPythonRuntime* self;
      bool& abandoned;
      ~Abandon() {
        if (abandoned)
          self->set_status(RuntimeStatus::failed("the managed Python install was interrupted before it finished",
                                                 RuntimeFailureKind::other));
      }
    } on_abandon{this, abandoned};
    result = co_await run_install();
    abandoned = false;
  }
  set_status(result);
  finished_attempts_.fetch_add(1);
  co_return result;
}

// Expects provision to hold the locks. It publishes installing itself but only returns the
// outcome, which provision publishes.
asio::awaitable<RuntimeStatus> ManagedPythonRuntime::run_install() {
  auto uv = find_uv_executable(uv_override_);
  if (!uv) co_return RuntimeStatus::failed(uv_missing_text(), RuntimeFailureKind::uv_missing);

  log::info(runner_target, "provisioning managed python runtime",
            {{"python", managed_python_version}, {"dir", install_dir_}});
  set_status(RuntimeStatus::installing());

  process::ProcessCommand command;
  command.program = uv->string();
  command.args = {"python", "install", std::string(managed_python_version)};
  // Sends the install to the same folder that find_managed_python searches.
  command.env = {{"UV_PYTHON_INSTALL_DIR", install_dir_.string()}};
  command.stdin_mode = process::Stdio::null;
  command.stdout_mode = process::Stdio::null;
  command.stderr_mode = process::Stdio::pipe;
  auto ex = co_await asio::this_coro::executor;
  auto child = co_await process::ChildProcess::spawn(command);
  if (!child) co_return RuntimeStatus::failed("failed to spawn uv: " + child.error(), RuntimeFailureKind::other);

  auto shared = std::make_shared<AttemptShared>();
  // The reader gets only a weak pointer, so it cannot keep the runtime alive; self does that for
  // this coroutine.
  auto self = shared_from_this();
  auto reader = runtime::spawn(
      ex, read_install_output(std::move(*child->take_stderr()), shared,
                              [weak = std::weak_ptr(self)](RuntimeStatus s) {
                                if (auto r = weak.lock()) r->set_status(std::move(s));
                              }));
  // Silences the reader on exits that skip finish, such as an exception or a destroyed coroutine,
  // as the reader may outlive this frame.
  struct StopReader {
    std::shared_ptr<AttemptShared> shared;
    ~StopReader() {
      std::lock_guard lock(shared->mutex);
      shared->final = true;
    }
  } stop_reader{shared};

  auto exit = co_await runtime::with_timeout(clock_, install_limit, child->wait());
  auto finish = [&]() {
    std::lock_guard lock(shared->mutex);
    shared->final = true;
  };
  if (!exit) {
    // Kills the whole group, because a surviving child of uv could hold stderr open and the join
    // below would not return.
    child->kill_group();
    co_await reader.join();  // the kill closes the pipe; the reader's last lines land first
    finish();
    co_return RuntimeStatus::failed("uv python install did not finish within 10 minutes", RuntimeFailureKind::other);
  }
  // The exit can be seen before the pipe is drained, so final is set only after the join;
  // otherwise the last lines, often the actual error, would be lost. A reader exception is dropped
  // and the exit status decides.
  try {
    co_await reader.join();
  } catch (const std::exception&) {
  }
  finish();
  if (exit->success()) {
    log::info(runner_target, "managed python runtime ready", {{"python", managed_python_version}});
    co_return RuntimeStatus::ready();
  }
  std::string text;
  {
    std::lock_guard lock(shared->mutex);
    for (const auto& line : shared->tail) text += (text.empty() ? "" : "\n") + line;
  }
  if (text.empty()) text = "uv python install exited with " + exit->text();
  const auto kind = classify_download_error(text);
  log::warn(runner_target, "python provisioning failed", {{"message", text}, {"kind", failure_kind_log_name(kind)}});
  co_return RuntimeStatus::failed(text, kind);
}

asio::awaitable<bool> wait_for_python_runtime(ManagedPythonRuntime& python, std::string_view plugin_id,
                                              const WaitStatusPublisher& publish_starting, ControlReceiver& control,
                                              runtime::Clock& clock) {
  using State = RuntimeStatus::State;
  std::uint32_t attempts = 0;
  for (;;) {
    // Subscribed before provision runs, so a ready sent between its return and the wait below is
    // still received.
    auto updates = python.subscribe_status();
    const auto now = python.current_status().state;
    if (now == State::absent || now == State::installing) publish_starting("waiting for the Python runtime: downloading");
    const RuntimeStatus result = co_await python.provision();
    if (result.state == State::ready) co_return true;

    ++attempts;
    // The delays run 15, 30, 60, 120, 240 and then 300 seconds: at shift 5 the value is 480, cut
    // to 300. Capping the shift also keeps it valid however many attempts fail.
    const std::uint32_t shift = std::min<std::uint32_t>(attempts - 1, 5);
    const std::uint64_t delay = std::min<std::uint64_t>(15ull << shift, 300);
    log::info(runner_target, "python runtime unavailable; plugin waits for the next install attempt",
              {{"plugin", plugin_id}, {"attempts", attempts}, {"delay_secs", delay}});
    publish_starting(result.state == State::failed ? "waiting for the Python runtime: " + result.message
                                                   : std::string("waiting for the Python runtime: downloading"));

    // A ready status from anyone (or a lagged or closed broadcast) starts the next cycle at once.
    auto until_news = [&]() -> asio::awaitable<void> {
      // Installing and failed updates are skipped, including those this cycle's own attempt left
      // in the queue; reacting to them would cancel the delay.
      for (;;) {
        auto s = co_await updates.recv();
        if (!s || s->state == State::ready) co_return;
      }
    };
    // An elapsed delay and a ready update both lead back to provision, which returns at once if
    // the runtime is ready.
    if (co_await race_unless_stopped(clock, std::chrono::seconds(delay), control, until_news()) == RaceEnd::stopped)
      co_return false;
  }
}

}  // namespace plivor::plugins
