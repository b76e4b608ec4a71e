// Set-up of the process-wide program log: JSON lines in logs/plivor.log.<UTC date>.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>

#include "core/logging/filter.hpp"
#include "core/logging/log.hpp"
#include "core/logging/writer.hpp"

namespace plivor::logging {

inline constexpr std::string_view kLoggingTarget = "plivor_core::logging";

// The file pipeline: filter, then JSON line formatting on the emitting thread, then the writer's
// queue. Tests build one directly; init_logging installs one process-wide.
class FilePipeline final : public Subscriber {
 public:
  FilePipeline(Filter filter, std::shared_ptr<LogWriter> writer, WallClock clock = &system_wall_clock);
  bool enabled(Level level, std::string_view target) const override;
  void event(const Event& event, std::span<const SpanRecord* const> spans) override;
  const Filter& filter() const { return filter_; }
  LogWriter& writer() const { return *writer_; }

 private:
  Filter filter_;
  std::shared_ptr<LogWriter> writer_;
  WallClock clock_;
};

// Owns the writer thread: dropping it writes what is queued and stops the thread.
class LogWriterGuard {
 public:
  explicit LogWriterGuard(std::shared_ptr<LogWriter> writer) : writer_(std::move(writer)) {}
  LogWriterGuard(LogWriterGuard&&) noexcept = default;
  LogWriterGuard& operator=(LogWriterGuard&&) noexcept;
  LogWriterGuard(const LogWriterGuard&) = delete;
  LogWriterGuard& operator=(const LogWriterGuard&) = delete;
  ~LogWriterGuard();

 private:
  void release();
  std::shared_ptr<LogWriter> writer_;
};

// Creates <data_dir>/logs, opens today's file, starts the writer, reads PLIVOR_LOG and installs
// the pipeline as the process-wide default, with spdlog forwarded into it. A second call keeps
// the first pipeline and logs a warning through it.
std::expected<LogWriterGuard, LogPathError> init_logging(const std::filesystem::path& data_dir,
                                                         WallClock clock = &system_wall_clock);

}  // namespace plivor::logging
