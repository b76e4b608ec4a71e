#include "core/logging/log.hpp"

#include <atomic>
#include <vector>

#include "core/logging/json_line.hpp"

namespace plivor::logging {
namespace {

// The default is installed once and never removed, so a plain pointer read is safe; its owner
// is kept alive for the rest of the process.
std::atomic<Subscriber*> g_default{nullptr};
std::shared_ptr<Subscriber>* g_default_owner = nullptr;
std::atomic<bool> g_default_claimed{false};

std::atomic<bool> g_has_override{false};
std::atomic<std::shared_ptr<Subscriber>> g_override;

thread_local std::vector<const SpanRecord*> t_spans;

}  // namespace

std::string_view level_name(Level level) noexcept {
  switch (level) {
    case Level::trace: return "TRACE";
    case Level::debug: return "DEBUG";
    case Level::info: return "INFO";
    case Level::warn: return "WARN";
    case Level::error: return "ERROR";
  }
  return "INFO";
}

std::shared_ptr<Subscriber> current_subscriber() {
  if (g_has_override.load(std::memory_order_acquire)) {
    if (auto o = g_override.load()) return o;
  }
  if (g_default.load(std::memory_order_acquire) != nullptr) return *g_default_owner;
  return nullptr;
}

bool install_default(std::shared_ptr<Subscriber> subscriber) {
  if (!subscriber || g_default_claimed.exchange(true)) return false;
  // Leaked on purpose: events may arrive from other threads until the process ends.
  g_default_owner = new std::shared_ptr<Subscriber>(std::move(subscriber));
  g_default.store(g_default_owner->get(), std::memory_order_release);
  return true;
}

std::shared_ptr<Subscriber> set_override(std::shared_ptr<Subscriber> subscriber) {
  const bool set = subscriber != nullptr;
  auto previous = g_override.exchange(std::move(subscriber));
  g_has_override.store(set, std::memory_order_release);
  return previous;
}

namespace {

// Skips the shared_ptr copy on the common path where no test override is set.
template <class F>
void with_subscriber(F&& f) {
  if (g_has_override.load(std::memory_order_acquire)) {
    if (auto o = g_override.load()) {
      f(*o);
      return;
    }
  }
  if (Subscriber* d = g_default.load(std::memory_order_acquire)) f(*d);
}

}  // namespace

bool enabled(Level level, std::string_view target) {
  bool result = false;
  with_subscriber([&](Subscriber& s) { result = s.enabled(level, target); });
  return result;
}

void emit(Level level, std::string_view target, std::string_view message, std::span<const Field> fields) {
  with_subscriber([&](Subscriber& s) {
    if (!s.enabled(level, target)) return;
    s.event(Event{level, target, message, fields}, std::span<const SpanRecord* const>(t_spans));
  });
}

Span::Span(std::string_view name, Fields fields) {
  record_.name = std::string(name);
  append_json_fields(record_.fields_json, std::span<const Field>(fields.begin(), fields.size()));
  t_spans.push_back(&record_);
}

Span::~Span() {
  // Spans normally close innermost first; tolerate an out-of-order close.
  for (auto it = t_spans.rbegin(); it != t_spans.rend(); ++it) {
    if (*it == &record_) {
      t_spans.erase(std::next(it).base());
      break;
    }
  }
}

}  // namespace plivor::logging
