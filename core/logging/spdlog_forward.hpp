// Forwarding of spdlog records (the unstructured interface some code and libraries use) into
// the structured pipeline: the logger name becomes the target, the record's text the message.
#pragma once

#include <memory>
#include <optional>

#include <spdlog/sinks/sink.h>

#include "core/logging/log.hpp"

namespace plivor::logging {

// Target used for records of a logger without a name (spdlog's default logger).
inline constexpr std::string_view kSpdlogDefaultTarget = "spdlog";

// A sink that emits every record it receives through logging::emit.
std::shared_ptr<spdlog::sinks::sink> make_forwarding_sink();

// Points spdlog's default logger and every registered logger at the forwarding sink only, with
// their level set to most_verbose (nullopt: off).
void install_spdlog_forwarding(std::optional<Level> most_verbose);

}  // namespace plivor::logging
