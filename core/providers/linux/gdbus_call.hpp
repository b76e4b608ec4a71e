// Bounded GDBus calls on a main context of the calling thread's own: each call pushes the
// context as the thread default, so its reply and its timeout are dispatched there and nowhere
// else, and iterates it until the reply or the timeout arrives.
//
// Threads: one GdbusContext is used by one thread at a time.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <expected>
#include <memory>
#include <string>

namespace plivor::providers {

struct GdbusFailure {
  bool timed_out = false;
  // The error's message, with the D-Bus error name in parentheses when the peer answered one.
  std::string text;
};
GdbusFailure gdbus_failure(const GError* error);

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

inline constexpr int gdbus_call_timeout_ms = 3000;

class GdbusContext {
 public:
  GdbusContext();
  ~GdbusContext();
  GdbusContext(GdbusContext&& other) noexcept : context_(other.context_) { other.context_ = nullptr; }
  GdbusContext& operator=(GdbusContext&&) = delete;

  // A private connection to the session bus of this process's environment, within 3 s.
  std::expected<GDBusConnection*, GdbusFailure> connect_session_bus();
  // `params` is consumed when floating; `reply_type` may be null.
  std::expected<VariantPtr, GdbusFailure> call(GDBusConnection* connection, const char* destination, const char* path,
                                               const char* interface, const char* method, GVariant* params,
                                               const GVariantType* reply_type, int timeout_ms = gdbus_call_timeout_ms);

 private:
  GMainContext* context_;
};

}  // namespace plivor::providers
