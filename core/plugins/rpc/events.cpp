/*
 * Hands each event to the sink installed at that moment or, when there is none, turns its JSON
 * fields into typed log fields and writes them to the program log. The sink is shared state behind
 * one mutex. Emitters copy the pointer under the lock and call the sink after releasing it, so one
 * thread may replace the sink while another emits.
 */
#include "core/plugins/rpc/events.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/json/writer.hpp"
#include "core/logging/log.hpp"

namespace plivor::plugins {

namespace {

std::mutex sink_mutex;
std::shared_ptr<const EventSink> current_sink;

logging::Level log_level(EventLevel level) {
  switch (level) {
    case EventLevel::debug: return logging::Level::debug;
    case EventLevel::info: return logging::Level::info;
    case EventLevel::warn: return logging::Level::warn;
    case EventLevel::error: return logging::Level::error;
  }
  // Reached only by a value outside the enumerators, which is then logged as an error rather than
  // dropped.
  return logging::Level::error;
}

// Without a sink, events go to the program log so none is lost. Field names and text values
// are borrowed from `fields`, which outlives the call.
void to_program_log(EventLevel level, std::string_view target, std::string_view message,
                    const nlohmann::json& fields) {
  const logging::Level at = log_level(level);
  // Tested before the fields are converted, so an event at a disabled level builds no field list.
  if (!logging::enabled(at, target)) return;
  std::vector<logging::Field> out;
  if (fields.is_object()) {
    out.reserve(fields.size());
    for (const auto& [name, value] : fields.items()) {
      switch (value.type()) {
        case nlohmann::json::value_t::string: out.emplace_back(name, value.get_ref<const std::string&>()); break;
        case nlohmann::json::value_t::boolean: out.emplace_back(name, value.get<bool>()); break;
        case nlohmann::json::value_t::number_integer: out.emplace_back(name, value.get<std::int64_t>()); break;
        case nlohmann::json::value_t::number_unsigned: out.emplace_back(name, value.get<std::uint64_t>()); break;
        case nlohmann::json::value_t::number_float: out.emplace_back(name, value.get<double>()); break;
        default: out.emplace_back(name, logging::TextForm{json::to_value_text(value)}); break;
      }
    }
  } else if (!fields.is_null()) {
    // A value that is neither an object nor null, such as an array, has no member names to use, so
    // all of it goes under one name. Null adds no field.
    out.emplace_back("fields", logging::TextForm{json::to_value_text(fields)});
  }
  logging::emit(at, target, message, out);
}

}  // namespace

void set_event_sink(EventSink sink) {
  std::lock_guard lock(sink_mutex);
  // An empty function is stored as a null pointer, which is what emit_event tests to choose the
  // program log.
  current_sink = sink ? std::make_shared<const EventSink>(std::move(sink)) : nullptr;
}

void emit_event(EventLevel level, std::string_view target, std::string_view message, const nlohmann::json& fields) {
  std::shared_ptr<const EventSink> sink;
  {
    std::lock_guard lock(sink_mutex);
    // This copy keeps the sink alive if another thread replaces it during the call. Because the
    // lock ends here, a sink may itself emit or replace the sink without deadlocking on
    // sink_mutex.
    sink = current_sink;
  }
  if (sink) {
    (*sink)(level, target, message, fields);
  } else {
    to_program_log(level, target, message, fields);
  }
}

}  // namespace plivor::plugins
