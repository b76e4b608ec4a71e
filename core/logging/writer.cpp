/*
 * Moves finished lines from the calling threads to the day's file through a queue guarded by one
 * mutex. push() adds a line or refuses it at once; run(), on the writer thread, takes the whole
 * queue in one swap and handles the lines without the lock: hook, rotation check, append. The stop
 * request travels through the same queue, so lines accepted before it are handled first. open()
 * fills the state before it starts the thread; from then on the file descriptor and the day's
 * counters are used by that thread.
 */
#include "core/logging/writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "core/files/atomic_write.hpp"
#include "core/logging/init.hpp"
#include "core/logging/json_line.hpp"

namespace plivor::logging {

std::chrono::system_clock::time_point system_wall_clock() { return std::chrono::system_clock::now(); }

std::string log_file_name(std::chrono::system_clock::time_point t) {
  return std::string(kFilePrefix) + "." + format_date(t);
}

std::string LogPathError::message() const {
  return "failed to access log path " + path.string() + ": " + source.message();
}

namespace {

// 28 February 22:00 gives 1 March 00:00; a time exactly at midnight gives the one a full day
// later.
std::chrono::system_clock::time_point next_midnight(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  return floor<days>(t) + days(1);
}

int open_append(const std::filesystem::path& path, std::error_code& ec) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) ec.assign(errno, std::generic_category());
  return fd;
}


// Lets a restart on the same day count the earlier bytes against the bound. An fstat error counts
// as 0.
std::uint64_t file_size(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Room kept past the bound for the line that counts what was dropped.
constexpr std::uint64_t drop_note_room = 512;

}  // namespace

// Shared by the LogWriter and its thread. mutex guards queue, stop_queued, finished and
// stop_called; dropped is atomic so that it can be read without the lock.
struct LogWriter::State {
  WriterOptions options;
  int fd = -1;
  std::chrono::system_clock::time_point next_rotation;
  std::uint64_t written = 0;       // bytes in the current day's file
  std::uint64_t over_bound = 0;    // lines of the current day dropped past the bound
  bool write_failure_told = false;

  std::mutex mutex;
  std::condition_variable has_items;
  std::condition_variable has_room;
  std::condition_variable done;
  // nullopt is the stop request.
  std::deque<std::optional<std::string>> queue;
  bool stop_queued = false;
  bool finished = false;
  bool stop_called = false;
  std::atomic<std::uint64_t> dropped{0};
  std::thread thread;

  // Runs when the last holder lets go, so the descriptor stays open as long as the thread can
  // write to it.
  ~State() {
    if (fd >= 0) ::close(fd);
  }

  // Writer thread only.
  void rotate_if_due() {
    const auto now = options.clock();
    if (now < next_rotation) return;
    // Set before the open is tried: after a failure the next attempt waits for the following
    // midnight instead of repeating the error for each line.
    next_rotation = next_midnight(now);
    std::error_code ec;
    std::filesystem::create_directories(options.folder, ec);
    const auto path = options.folder / log_file_name(now);
    ec.clear();
    const int fd_new = open_append(path, ec);
    if (fd_new < 0) {
      std::fprintf(stderr, "plivor: cannot open log file %s: %s; still writing to the previous file\n",
                   path.c_str(), ec.message().c_str());
      return;
    }
    // The count belongs to the old day, so the note must go out while fd is still the old file.
    note_dropped_lines();
    ::close(fd);
    fd = fd_new;
    written = file_size(fd);
  }

  // Writer thread only.
  void append(const std::string& line) {
    // The reserved room stays free for the note. At a bound of 2048 with 1500 bytes written, a
    // 100-byte line needs 2112 and is dropped; a shorter one may still fit afterwards.
    if (written + line.size() + drop_note_room > options.daily_bound) {
      ++over_bound;
      return;
    }
    write_line(line);
  }

  // Has no bound check of its own, so that the note can use the reserved room.
  void write_line(std::string_view line) {
    // A failed line is lost and logging goes on.
    if (const int error = files::write_all_bytes(fd, line); error != 0) {
      if (!write_failure_told) {
        write_failure_told = true;
        std::fprintf(stderr, "plivor: cannot write the log file: %s; log lines are lost until it can be written\n",
                     std::strerror(error));
      }
      return;
    }
    written += line.size();
  }

  // The one line that closes a day's file that reached its bound.
  void note_dropped_lines() {
    if (over_bound == 0) return;
    const Field fields[] = {{"dropped", over_bound}, {"bound_bytes", options.daily_bound}};
    write_line(format_line(Event{Level::warn, kLoggingTarget, "log file reached its daily size bound; lines were dropped", fields},
                           {}, options.clock()));
    over_bound = 0;
  }

  void run() {
    for (;;) {
      std::deque<std::optional<std::string>> batch;
      {
        std::unique_lock lock(mutex);
        has_items.wait(lock, [&] { return !queue.empty(); });
        // The swap is short and the writing happens after the lock is gone, so pushers do not wait
        // for the disk. Lines in the batch no longer count against the capacity.
        batch.swap(queue);
      }
      has_room.notify_all();
      for (auto& item : batch) {
        if (!item) {
          note_dropped_lines();
          {
            std::lock_guard lock(mutex);
            finished = true;
          }
          done.notify_all();
          return;
        }
        if (options.before_write) options.before_write(*item);
        rotate_if_due();
        append(*item);
      }
    }
  }
};

LogWriter::LogWriter(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::expected<std::unique_ptr<LogWriter>, LogPathError> LogWriter::open(WriterOptions options) {
  std::error_code ec;
  std::filesystem::create_directories(options.folder, ec);
  // A path that exists but is no folder can leave ec clear, so an error is supplied for it.
  if (!ec && !std::filesystem::is_directory(options.folder, ec) && !ec)
    ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return std::unexpected(LogPathError{options.folder, ec});

  auto state = std::make_shared<State>();
  state->options = std::move(options);
  // A capacity of 0 would refuse every line and leave stop() no room for its request.
  if (state->options.capacity == 0) state->options.capacity = 1;
  const auto now = state->options.clock();
  const auto path = state->options.folder / log_file_name(now);
  state->fd = open_append(path, ec);
  if (state->fd < 0) return std::unexpected(LogPathError{path, ec});
  state->next_rotation = next_midnight(now);
  state->written = file_size(state->fd);
  // The thread holds the state too, so a writer abandoned by a timed-out stop stays valid.
  state->thread = std::thread([s = state] { s->run(); });
  return std::unique_ptr<LogWriter>(new LogWriter(std::move(state)));
}

LogWriter::~LogWriter() { stop(); }

bool LogWriter::push(std::string line) {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    if (s.stop_queued || s.queue.size() >= s.options.capacity) {
      s.dropped.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    s.queue.emplace_back(std::move(line));
  }
  s.has_items.notify_one();
  return true;
}

std::uint64_t LogWriter::dropped() const { return state_->dropped.load(std::memory_order_relaxed); }

bool LogWriter::stop(std::chrono::milliseconds queue_wait, std::chrono::milliseconds drain_wait) {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  if (s.stop_called) return true;
  s.stop_called = true;
  if (!s.has_room.wait_for(lock, queue_wait, [&] { return s.queue.size() < s.options.capacity; })) {
    lock.unlock();
    std::printf("plivor: log writer did not stop: its queue stayed full for %lld ms\n",
                static_cast<long long>(queue_wait.count()));
    std::fflush(stdout);
    s.thread.detach();
    return false;
  }
  // The request and stop_queued change under one lock, so no line can land behind the request,
  // where run() would never reach it.
  s.queue.emplace_back(std::nullopt);
  s.stop_queued = true;
  s.has_items.notify_one();
  const bool drained = s.done.wait_for(lock, drain_wait, [&] { return s.finished; });
  lock.unlock();
  if (!drained) {
    s.thread.detach();
    return false;
  }
  s.thread.join();
  return true;
}

}  // namespace plivor::logging
