/*
 * Builds log lines by appending JSON text straight to one string, without a document in between.
 * format_line writes the fixed keys itself and sends names, texts and values through the append
 * helpers, which do the escaping. Span fields arrive already rendered by append_json_fields when
 * the span was opened, so here they are only copied in. Nothing is shared between calls.
 */
#include "core/logging/json_line.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/json/writer.hpp"

namespace plivor::logging {

void append_json_string(std::string& out, std::string_view s) {
  json::append_escaped(out, s, json::Escape::controls_and_delete);
}

void append_json_value(std::string& out, const FieldValue& value) {
  struct Visitor {
    std::string& out;
    void operator()(std::string_view s) const { append_json_string(out, s); }
    void operator()(std::int64_t v) const { fmt::format_to(std::back_inserter(out), "{}", v); }
    void operator()(std::uint64_t v) const { fmt::format_to(std::back_inserter(out), "{}", v); }
    void operator()(double v) const {
      // JSON has no NaN or infinity.
      if (!std::isfinite(v)) {
        out += "null";
        return;
      }
      // The search for a point or exponent must begin at this number, since the text before it may
      // hold either character. 1e20 is printed as 1e+20 and stays as it is; 3.0 is printed as 3
      // and gets ".0".
      const auto start = out.size();
      fmt::format_to(std::back_inserter(out), "{}", v);
      // Keep a float recognisable as one: 1.0 stays "1.0", not "1".
      if (out.find_first_of(".e", start) == std::string::npos) out += ".0";
    }
    void operator()(bool v) const { out += v ? "true" : "false"; }
    void operator()(const TextForm& t) const { append_json_string(out, t.text); }
  };
  std::visit(Visitor{out}, value);
}

void append_json_fields(std::string& out, std::span<const Field> fields) {
  bool first = true;
  for (const Field& f : fields) {
    if (!first) out.push_back(',');
    first = false;
    append_json_string(out, f.name);
    out.push_back(':');
    append_json_value(out, f.value);
  }
}

std::string format_timestamp(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // floor rounds towards the past, also before 1970, so the time of day is never negative: one
  // microsecond before the epoch gives 1969-12-31T23:59:59.999999Z.
  const auto us = floor<microseconds>(t);
  const auto day = floor<days>(us);
  const year_month_day ymd{day};
  const hh_mm_ss<microseconds> hms{us - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     hms.hours().count(), hms.minutes().count(), hms.seconds().count(),
                     hms.subseconds().count());
}

std::string format_date(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const year_month_day ymd{floor<days>(t)};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

namespace {

// The stored fields have no braces and no trailing comma, so a span without fields must not get
// the separator: it becomes {"name":"x"}.
void append_span(std::string& out, const SpanRecord& span) {
  out.push_back('{');
  out += span.fields_json;
  if (!span.fields_json.empty()) out.push_back(',');
  out += "\"name\":";
  append_json_string(out, span.name);
  out.push_back('}');
}

}  // namespace

std::string format_line(const Event& event, std::span<const SpanRecord* const> spans,
                        std::chrono::system_clock::time_point when) {
  std::string out;
  out.reserve(128 + event.message.size());
  out += "{\"timestamp\":\"";
  out += format_timestamp(when);
  out += "\",\"level\":\"";
  out += level_name(event.level);
  out += "\",\"fields\":{\"message\":";
  append_json_string(out, event.message);
  // A field that is itself called "message" would repeat the key, and a strict reader refuses
  // the whole line; each such field goes under the next free name: "message_field", then "_" added.
  std::string renamed = "message_field";
  // Looks at all fields of the event, including those still to be written, so a new name cannot
  // collide with a later field.
  auto taken = [&](std::string_view name) {
    return std::ranges::any_of(event.fields, [&](const Field& g) { return g.name == name; });
  };
  bool first_rename = true;
  for (const Field& f : event.fields) {
    out.push_back(',');
    if (f.name != "message") {
      append_json_string(out, f.name);
    } else {
      // The name used last time is not in event.fields, so taken() cannot see it; the added "_"
      // keeps repeated renames apart. With fields message, message and message_field, the first
      // becomes message_field_ and the second message_field__.
      if (!first_rename) renamed += '_';
      first_rename = false;
      while (taken(renamed)) renamed += '_';
      append_json_string(out, renamed);
    }
    out.push_back(':');
    append_json_value(out, f.value);
  }
  out += "},\"target\":";
  append_json_string(out, event.target);
  if (!spans.empty()) {
    out += ",\"span\":";
    // Spans come outermost first, so the last one is the innermost; it is written here and again
    // at the end of the "spans" array.
    append_span(out, *spans.back());
    out += ",\"spans\":[";
    for (std::size_t i = 0; i < spans.size(); ++i) {
      if (i != 0) out.push_back(',');
      append_span(out, *spans[i]);
    }
    out.push_back(']');
  }
  out += "}\n";
  return out;
}

}  // namespace plivor::logging
