// The structured logging call used everywhere: level, target (module path), message and
// ordered named fields. Any thread may call it at any time; before the pipeline is installed
// events go nowhere.
//
//   logging::warn("plivor_core::i18n", "invalid language code; falling back to English",
//                 {{"language", code}});
//
// Field values are borrowed for the duration of the call: the filter is checked first and the
// line is formatted on the calling thread before the call returns.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>

namespace plivor::logging {

enum class Level : std::uint8_t { trace, debug, info, warn, error };

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
std::string_view level_name(Level level) noexcept;

// A text form (error message, path, debug form) owns its text; plain strings are borrowed.
struct TextForm {
  std::string text;
};

using FieldValue = std::variant<std::string_view, std::int64_t, std::uint64_t, double, bool, TextForm>;

struct Field {
  std::string_view name;
  FieldValue value;

  Field(std::string_view n, std::string_view v) : name(n), value(v) {}
  Field(std::string_view n, const char* v) : name(n), value(std::string_view(v)) {}
  Field(std::string_view n, const std::string& v) : name(n), value(std::string_view(v)) {}
  Field(std::string_view n, bool v) : name(n), value(v) {}
  Field(std::string_view n, char v) = delete;  // a character is neither a number nor a text
  template <class T>
    requires(std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, bool> &&
             !std::is_same_v<T, char>)
  Field(std::string_view n, T v) : name(n), value(static_cast<std::int64_t>(v)) {}
  template <class T>
    requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>)
  Field(std::string_view n, T v) : name(n), value(static_cast<std::uint64_t>(v)) {}
  template <class T>
    requires std::is_floating_point_v<T>
  Field(std::string_view n, T v) : name(n), value(static_cast<double>(v)) {}
  Field(std::string_view n, const std::filesystem::path& v)
      : name(n), value(std::string_view(v.native())) {}
  Field(std::string_view n, const std::error_code& v) : name(n), value(TextForm{v.message()}) {}
  Field(std::string_view n, const std::exception& v) : name(n), value(TextForm{v.what()}) {}
  Field(std::string_view n, TextForm v) : name(n), value(std::move(v)) {}
};

using Fields = std::initializer_list<Field>;

struct Event {
  Level level;
  std::string_view target;
  std::string_view message;
  std::span<const Field> fields;
};

// One open span as the per-thread registry keeps it: its name and its fields rendered once as
// the members of a JSON object (without braces), in recorded order.
struct SpanRecord {
  std::string name;
  std::string fields_json;
};

// What receives events: the file pipeline, or a test's capture. Implementations are called
// from any thread.
class Subscriber {
 public:
  virtual ~Subscriber() = default;
  virtual bool enabled(Level level, std::string_view target) const = 0;
  // Called only for events enabled() let through. spans: outermost first.
  virtual void event(const Event& event, std::span<const SpanRecord* const> spans) = 0;
};

// The subscriber events go to now: a scoped test override if one is set, else the installed
// process-wide default, else none.
std::shared_ptr<Subscriber> current_subscriber();

// Installs the process-wide default. Only the first call installs; later calls return false and
// change nothing.
bool install_default(std::shared_ptr<Subscriber> subscriber);

// Process-wide override that wins over the default while it is set (tests). Returns the previous
// override so scopes can nest; pass nullptr to clear.
std::shared_ptr<Subscriber> set_override(std::shared_ptr<Subscriber> subscriber);

bool enabled(Level level, std::string_view target);
void emit(Level level, std::string_view target, std::string_view message, std::span<const Field> fields);

inline void emit(Level level, std::string_view target, std::string_view message, Fields fields = {}) {
  emit(level, target, message, std::span<const Field>(fields.begin(), fields.size()));
}
inline void trace(std::string_view target, std::string_view message, Fields fields = {}) {
  emit(Level::trace, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message, Fields fields = {}) {
  emit(Level::debug, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, Fields fields = {}) {
  emit(Level::info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, Fields fields = {}) {
  emit(Level::warn, target, message, fields);
}
inline void error(std::string_view target, std::string_view message, Fields fields = {}) {
  emit(Level::error, target, message, fields);
}

// A named span with fields, open on the creating thread until destroyed. Events the thread
// emits meanwhile carry it under "span"/"spans". Create and destroy on the same thread.
class Span {
 public:
  explicit Span(std::string_view name, Fields fields = {});
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

 private:
  SpanRecord record_;
};

}  // namespace plivor::logging
