// The JSON line of one event, and the time and date texts of the log.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "core/logging/log.hpp"

namespace plivor::logging {

// Appends s as a JSON string; invalid UTF-8 becomes U+FFFD.
void append_json_string(std::string& out, std::string_view s);
void append_json_value(std::string& out, const FieldValue& value);
// "name":value,... for the fields, in order, without braces.
void append_json_fields(std::string& out, std::span<const Field> fields);

// 2026-03-01T08:15:02.123456Z
std::string format_timestamp(std::chrono::system_clock::time_point t);
// 2026-03-01 (UTC)
std::string format_date(std::chrono::system_clock::time_point t);

// One compact line with its trailing line feed: timestamp, level, fields (message first; a
// field named "message" is written as "message_field"), target, then span and spans when
// spans (outermost first) is not empty.
std::string format_line(const Event& event, std::span<const SpanRecord* const> spans,
                        std::chrono::system_clock::time_point when);

}  // namespace plivor::logging
