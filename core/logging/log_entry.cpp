/*
 * Describes to the JSON layer how a LogEntry maps to keys, with all five members required and
 * unknown keys passed over.
 */
#include "core/logging/log_entry.hpp"

namespace plivor::json {

const Record<logging::LogEntry>& RecordOf<logging::LogEntry>::record() {
  using logging::LogEntry;
  // Built on the first call and shared afterwards; initialisation of a local static is
  // thread-safe, and the returned reference stays valid until the program's static objects are
  // destroyed.
  static const Record<LogEntry> r = Record<LogEntry>("LogEntry")
                                        .required("timestamp", &LogEntry::timestamp)
                                        .required("level", &LogEntry::level)
                                        .required("target", &LogEntry::target)
                                        .required("message", &LogEntry::message)
                                        .required("fields", &LogEntry::fields,
                                                  {.description = "All structured event fields except `message`."})
                                        .describe("One parsed JSONL log line.")
                                        .ignore_unknown();
  return r;
}

}  // namespace plivor::json
