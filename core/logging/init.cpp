/*
 * Wires the log together: the writer is opened first, then the filter is read, then the pipeline
 * that joins them is installed and spdlog is pointed at it. The pipeline and the guard share the
 * writer, and the guard decides when it stops.
 */
#include "core/logging/init.hpp"

#include "core/logging/json_line.hpp"
#include "core/logging/spdlog_forward.hpp"

namespace plivor::logging {

FilePipeline::FilePipeline(Filter filter, std::shared_ptr<LogWriter> writer, WallClock clock)
    : filter_(std::move(filter)), writer_(std::move(writer)), clock_(clock) {}

bool FilePipeline::enabled(Level level, std::string_view target) const { return filter_.enabled(level, target); }

void FilePipeline::event(const Event& event, std::span<const SpanRecord* const> spans) {
  writer_->push(format_line(event, spans, clock_()));
}

LogWriterGuard& LogWriterGuard::operator=(LogWriterGuard&& other) noexcept {
  if (this != &other) {
    release();
    writer_ = std::move(other.writer_);
  }
  return *this;
}

LogWriterGuard::~LogWriterGuard() { release(); }

void LogWriterGuard::release() {
  // The installed pipeline keeps its own reference until the process ends, so dropping this one
  // would not stop the writer; stop() has to be explicit. A moved-from guard holds null and does
  // nothing.
  if (writer_) writer_->stop();
  writer_.reset();
}

std::expected<LogWriterGuard, LogPathError> init_logging(const std::filesystem::path& data_dir, WallClock clock) {
  auto writer = LogWriter::open(WriterOptions{data_dir / "logs", clock, kQueueCapacity, {}});
  if (!writer) return std::unexpected(std::move(writer.error()));
  std::shared_ptr<LogWriter> shared = std::move(*writer);

  Filter filter = Filter::from_env();
  // Taken before the filter is moved into the pipeline.
  const auto most_verbose = filter.most_verbose();
  if (install_default(std::make_shared<FilePipeline>(std::move(filter), shared, clock))) {
    install_spdlog_forwarding(most_verbose);
  } else {
    warn(kLoggingTarget, "logging already initialized; keeping the existing subscriber");
  }
  return LogWriterGuard(std::move(shared));
}

}  // namespace plivor::logging
