/*
 * Makes GDBus calls look synchronous: each starts an asynchronous operation, then iterates a
 * private GMainContext on the calling thread until the callback has marked a Slot done. Failures
 * come back as GdbusFailure, whose flag tells a timeout from other errors. The connection must be
 * made before it can be passed to call.
 */
#include "core/providers/linux/gdbus_call.hpp"

namespace plivor::providers {

GdbusFailure gdbus_failure(const GError* error) {
  if (!error) return {false, "unknown error"};
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return {true, error->message};
  if (g_dbus_error_is_remote_error(error)) {
    gchar* name = g_dbus_error_get_remote_error(error);
    // Stripping rewrites the message in place and the caller's error is const, so a copy is
    // changed. The remote name is appended in brackets instead of standing as a prefix.
    GError* copy = g_error_copy(error);
    g_dbus_error_strip_remote_error(copy);
    GdbusFailure out{false, std::string(copy->message) + " (" + name + ")"};
    g_error_free(copy);
    g_free(name);
    return out;
  }
  return {false, error->message};
}

GdbusContext::GdbusContext() : context_(g_main_context_new()) {}

GdbusContext::~GdbusContext() {
  if (!context_) return;
  // Late replies and finished timeouts still queued here are released with the context.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_unref(context_);
}

namespace {

// Lives on the stack of the waiting function, so that function must not return before done is set:
// the callback writes through a raw pointer to it.
struct Slot {
  bool done = false;
  GObject* object = nullptr;
  GVariant* value = nullptr;
  GError* error = nullptr;
};

// GDBus delivers an operation's callback to the context that was thread-default when it started.
// Pushing the private one makes the wait loops run that callback; without it they would wait for a
// reply delivered elsewhere.
class ThreadDefault {
 public:
  explicit ThreadDefault(GMainContext* c) : c_(c) { g_main_context_push_thread_default(c_); }
  ~ThreadDefault() { g_main_context_pop_thread_default(c_); }

 private:
  GMainContext* c_;
};

// Runs from the timer during the wait loop. The cancelled connect still completes through its
// callback, which is what ends the loop.
gboolean cancel_now(gpointer cancellable) {
  g_cancellable_cancel(G_CANCELLABLE(cancellable));
  return G_SOURCE_REMOVE;
}

}  // namespace

std::expected<GDBusConnection*, GdbusFailure> GdbusContext::connect_session_bus() {
  ThreadDefault scope(context_);
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) {
    auto f = gdbus_failure(error);
    g_error_free(error);
    return std::unexpected(f);
  }
  Slot slot;
  GCancellable* cancellable = g_cancellable_new();
  GSource* timer = g_timeout_source_new(gdbus_call_timeout_ms);
  g_source_set_callback(timer, cancel_now, cancellable, nullptr);
  g_source_attach(timer, context_);
  g_dbus_connection_new_for_address(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<Slot*>(data);
        s->object = G_OBJECT(g_dbus_connection_new_for_address_finish(result, &s->error));
        s->done = true;
      },
      &slot);
  while (!slot.done) g_main_context_iteration(context_, TRUE);
  // Destroyed before the cancellable is released, since the timer holds a plain pointer to it.
  g_source_destroy(timer);
  g_source_unref(timer);
  const bool cancelled = g_cancellable_is_cancelled(cancellable);
  g_object_unref(cancellable);
  g_free(address);
  // The object decides, not the timer: a connection that was completed counts as success even if
  // the cancellable fired as well.
  if (!slot.object) {
    GdbusFailure f = cancelled ? GdbusFailure{true, "the session bus did not answer within 3 s"} : gdbus_failure(slot.error);
    if (slot.error) g_error_free(slot.error);
    return std::unexpected(f);
  }
  auto* connection = G_DBUS_CONNECTION(slot.object);
  // With this flag on, GDBus would end the whole process when the bus closes the connection.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  // The caller receives the reference and has to release it.
  return connection;
}

std::expected<VariantPtr, GdbusFailure> GdbusContext::call(GDBusConnection* connection, const char* destination,
                                                           const char* path, const char* interface, const char* method,
                                                           GVariant* params, const GVariantType* reply_type,
                                                           int timeout_ms) {
  ThreadDefault scope(context_);
  Slot slot;
  // GDBus cancels the call and answers G_IO_ERROR_TIMED_OUT once the timeout passes.
  g_dbus_connection_call(
      connection, destination, path, interface, method, params, reply_type, G_DBUS_CALL_FLAGS_NO_AUTO_START,
      timeout_ms, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<Slot*>(data);
        s->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &s->error);
        s->done = true;
      },
      &slot);
  while (!slot.done) g_main_context_iteration(context_, TRUE);
  if (!slot.value) {
    auto f = gdbus_failure(slot.error);
    if (slot.error) g_error_free(slot.error);
    return std::unexpected(f);
  }
  return VariantPtr(slot.value);
}

}  // namespace plivor::providers
