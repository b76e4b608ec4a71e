// The window's half of the provider identity: asks the web engine's extension to stamp the
// page's requests and waits for its confirmation; logs the first failure the extension reports.
#include "app/host/gtk/provider_identity.hpp"

#include "app/host/gtk/host_impl.hpp"

#include <cstring>
#include <mutex>

#include "core/logging/log.hpp"

namespace plivor::app::host {

namespace {

constexpr const char* install_message = "plivor.provider-identity";
constexpr const char* failure_message = "plivor.provider-identity-failure";
constexpr const char* page_message = "plivor.page-created";
constexpr const char* page_flag = "plivor-page-created";
// The web process's start is not the set-up's: under load it takes seconds of its own.
constexpr std::chrono::seconds page_start_limit{30};
constexpr std::string_view identity_target = "plivor::platform::windows::provider_identity";

struct Setup {
  bool answered = false;
  bool timed_out = false;
  std::string error;
};

void setup_answered(GObject* source, GAsyncResult* result, gpointer data) {
  auto* setup = static_cast<std::shared_ptr<Setup>*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
  (*setup)->answered = true;
  if (!reply) {
    (*setup)->error = error ? error->message : "the web engine did not answer";
  } else if (GVariant* p = webkit_user_message_get_parameters(reply); p && g_variant_is_of_type(p, G_VARIANT_TYPE_STRING)) {
    (*setup)->error = g_variant_get_string(p, nullptr);
  }
  if (error) g_error_free(error);
  if (reply) g_object_unref(reply);
  delete setup;
}

gboolean setup_deadline(gpointer data) {
  static_cast<Setup*>(data)->timed_out = true;
  return G_SOURCE_REMOVE;
}

gboolean on_page_message(WebKitWebView* view, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), page_message) == 0) {
    g_object_set_data(G_OBJECT(view), page_flag, GINT_TO_POINTER(1));
    return TRUE;
  }
  if (std::strcmp(webkit_user_message_get_name(message), failure_message) != 0) return FALSE;
  static std::once_flag reported;
  GVariant* p = webkit_user_message_get_parameters(message);
  std::string error = p && g_variant_is_of_type(p, G_VARIANT_TYPE_STRING) ? g_variant_get_string(p, nullptr) : "";
  std::call_once(reported, [&] {
    logging::warn(identity_target, "failed to identify a provider document request; use its external fallback link and restart plivor",
                  {{"error", error}});
  });
  return TRUE;
}

}  // namespace

void report_provider_identity_failures(WebKitWebView* view) {
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

std::expected<void, std::string> install_provider_identity_on(WebKitWebView* view, const std::string& provider_origin,
                                                              std::chrono::milliseconds wait) {
  // The hand-over: the page exists in its web process.
  if (!g_object_get_data(G_OBJECT(view), page_flag)) {
    auto started = std::make_shared<Setup>();
    const guint limit = g_timeout_add_seconds(page_start_limit.count(), setup_deadline, started.get());
    while (!g_object_get_data(G_OBJECT(view), page_flag) && !started->timed_out) g_main_context_iteration(nullptr, TRUE);
    if (!started->timed_out) g_source_remove(limit);
    if (!g_object_get_data(G_OBJECT(view), page_flag))
      return std::unexpected(std::string("failed to reach WebView2 for provider identity setup: the web process did not start"));
  }
  auto setup = std::make_shared<Setup>();
  webkit_web_view_send_message_to_page(
      view, webkit_user_message_new(install_message, g_variant_new_string(provider_origin.c_str())), nullptr,
      setup_answered, new std::shared_ptr<Setup>(setup));
  // The answer comes through the main loop; its other work runs meanwhile, as in a modal wait.
  const guint deadline = g_timeout_add(static_cast<guint>(wait.count()), setup_deadline, setup.get());
  while (!setup->answered && !setup->timed_out) g_main_context_iteration(nullptr, TRUE);
  if (!setup->timed_out) g_source_remove(deadline);
  if (!setup->answered)
    return std::unexpected(std::string("timed out waiting for WebView2 provider identity setup on the window thread: no answer within ") +
                           std::to_string(wait.count()) + " ms");
  if (!setup->error.empty()) return std::unexpected(setup->error);
  return {};
}

void DesktopHost::Impl::attach_provider_identity(HostWindow& w) { report_provider_identity_failures(w.view); }

std::expected<void, std::string> DesktopHost::install_provider_identity(const std::string& label,
                                                                        const std::string& provider_origin,
                                                                        std::chrono::milliseconds wait) {
  HostWindow* w = impl_->find(label);
  if (!w) return std::unexpected("failed to reach WebView2 for provider identity setup: no window `" + label + "`");
  return install_provider_identity_on(w->view, provider_origin, wait);
}

}  // namespace plivor::app::host
