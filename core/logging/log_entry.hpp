// One parsed line of the core JSONL log, as the log tools hand it out.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/json/record.hpp"

namespace plivor::logging {

// Ordered from lowest to highest.
enum class LogLevel { trace, debug, info, warn, error };

struct LogEntry {
  std::string timestamp;
  LogLevel level = LogLevel::info;
  std::string target;
  std::string message;
  nlohmann::json fields = nlohmann::json::object();
};

}  // namespace plivor::logging

namespace plivor::json {

template <>
struct EnumNames<logging::LogLevel> {
  static constexpr std::array<std::pair<logging::LogLevel, std::string_view>, 5> values{{
      {logging::LogLevel::trace, "trace"},
      {logging::LogLevel::debug, "debug"},
      {logging::LogLevel::info, "info"},
      {logging::LogLevel::warn, "warn"},
      {logging::LogLevel::error, "error"},
  }};
  static constexpr std::string_view description = "Log severity, ordered from `Trace` (lowest) to `Error` (highest).";
};

template <>
struct RecordOf<logging::LogEntry> {
  static const Record<logging::LogEntry>& record();
};

}  // namespace plivor::json
