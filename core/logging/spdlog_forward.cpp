/*
 * Routes messages logged through spdlog into the structured log. The installed level lets spdlog
 * discard early what no target could pass; what is left reaches the sink, which hands it to emit,
 * where the filter decides again by target.
 */
#include "core/logging/spdlog_forward.hpp"

#include <mutex>

#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace plivor::logging {
namespace {

// critical has no counterpart and is folded into error; off and anything else that is not a
// message level gives nullopt, and the sink drops it.
std::optional<Level> from_spdlog(spdlog::level::level_enum l) {
  switch (l) {
    case spdlog::level::trace: return Level::trace;
    case spdlog::level::debug: return Level::debug;
    case spdlog::level::info: return Level::info;
    case spdlog::level::warn: return Level::warn;
    case spdlog::level::err:
    case spdlog::level::critical: return Level::error;
    default: return std::nullopt;
  }
}

spdlog::level::level_enum to_spdlog(std::optional<Level> l) {
  // Nothing can pass the filter, so spdlog is silenced at the source.
  if (!l) return spdlog::level::off;
  switch (*l) {
    case Level::trace: return spdlog::level::trace;
    case Level::debug: return spdlog::level::debug;
    case Level::info: return spdlog::level::info;
    case Level::warn: return spdlog::level::warn;
    case Level::error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

// The structured pipeline does its own locking, so the sink needs none.
class ForwardingSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const auto level = from_spdlog(msg.level);
    if (!level) return;
    const std::string_view name(msg.logger_name.data(), msg.logger_name.size());
    // Passes the bare payload without spdlog's pattern, because the JSON line adds its own time
    // and level. The views are only borrowed, which suffices since emit returns after the event
    // was handled.
    emit(*level, name.empty() ? kSpdlogDefaultTarget : name,
         std::string_view(msg.payload.data(), msg.payload.size()), std::span<const Field>{});
  }
  void flush_() override {}
};

}  // namespace

std::shared_ptr<spdlog::sinks::sink> make_forwarding_sink() { return std::make_shared<ForwardingSink>(); }

void install_spdlog_forwarding(std::optional<Level> most_verbose) {
  auto sink = make_forwarding_sink();
  const auto level = to_spdlog(most_verbose);
  spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& logger) {
    // Replaces every sink the logger had, so its output goes to the structured log alone.
    logger->sinks().assign(1, sink);
    logger->set_level(level);
  });
  // The empty name makes the sink use kSpdlogDefaultTarget for messages sent through the default
  // logger.
  auto logger = std::make_shared<spdlog::logger>("", sink);
  logger->set_level(level);
  spdlog::set_default_logger(std::move(logger));
  // Also sets the level that loggers registered later through spdlog's factories start with; their
  // sinks remain their own.
  spdlog::set_level(level);
}

}  // namespace plivor::logging
