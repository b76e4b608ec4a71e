// The background writer: a bounded, lossy queue of finished lines and one thread that appends
// them to the day's file in a folder, switching files at 00:00 UTC. Emitters never wait: a full
// queue drops the new line and counts it. A day's file takes lines up to its bound; the lines
// dropped past it are counted in one last line of that file, written at the day's end or at stop.
// A file that cannot be written (a full disk) is reported once on standard error.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

namespace plivor::logging {

// The wall clock the log reads for timestamps and day boundaries; injectable for tests.
using WallClock = std::chrono::system_clock::time_point (*)();
std::chrono::system_clock::time_point system_wall_clock();

inline constexpr std::size_t kQueueCapacity = 128'000;
// A day's file stops growing here: a chatty plugin cannot fill the disk through the log.
inline constexpr std::uint64_t kDailyFileBound = 32ull << 20;
inline constexpr std::string_view kFilePrefix = "plivor.log";

// "plivor.log.2026-03-01" for that UTC day.
std::string log_file_name(std::chrono::system_clock::time_point t);

struct LogPathError {
  std::filesystem::path path;
  std::error_code source;
  // "failed to access log path <path>: <os error text>"
  std::string message() const;
};

struct WriterOptions {
  std::filesystem::path folder;
  WallClock clock = &system_wall_clock;
  std::size_t capacity = kQueueCapacity;
  // Runs on the writer thread before each line is written (tests use it to hold the writer).
  std::function<void(const std::string& line)> before_write;
  std::uint64_t daily_bound = kDailyFileBound;
};

class LogWriter {
 public:
  // Creates the folder (with parents) and opens the current day's file for appending, then
  // starts the writer thread.
  static std::expected<std::unique_ptr<LogWriter>, LogPathError> open(WriterOptions options);
  ~LogWriter();  // stop() with the default waits
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // Any thread. Never blocks on the disk; false when the line was dropped (queue full or
  // writer stopping).
  bool push(std::string line);
  std::uint64_t dropped() const;

  // Queues the stop request (waiting at most queue_wait for room), then waits at most
  // drain_wait for every earlier line to be written. Returns false when either wait ran out;
  // the thread is then left to finish on its own. Later calls do nothing.
  bool stop(std::chrono::milliseconds queue_wait = std::chrono::milliseconds(100),
            std::chrono::milliseconds drain_wait = std::chrono::seconds(1));

  struct State;

 private:
  explicit LogWriter(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace plivor::logging
