// The web engine's side of the provider identity: loaded into every web process of the
// program, it waits for a window's request to stamp its page, then gives every https request
// whose Referer is exactly the media embed server's origin the application's own origin as
// Referer. The engine cannot tell document loads from other requests at this point, so every
// such https request is stamped; only the embed server's wrapper page sends that Referer.
//
// Threads: the web process's main thread only.
#include "app/host/web_extension/provider_identity.hpp"

#include <cstring>
#include <string>

#include "app/host/navigation_policy.hpp"

namespace {

constexpr const char* install_message = "plivor.provider-identity";
constexpr const char* failure_message = "plivor.provider-identity-failure";
constexpr const char* page_message = "plivor.page-created";

struct PageState {
  std::string provider_origin;
  bool failure_reported = false;
};

void report_failure(WebKitWebPage* page, PageState& state, const char* error) {
  // The window logs the first failure of the program; one message per page is plenty.
  if (state.failure_reported) return;
  state.failure_reported = true;
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(failure_message, g_variant_new_string(error)),
                                       nullptr, nullptr, nullptr);
}

gboolean stamp_provider_referer(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer data) {
  auto& state = *static_cast<PageState*>(data);
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri || std::strncmp(uri, "https://", 8) != 0) return FALSE;
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  if (!headers) {
    report_failure(page, state, "the request carries no headers");
    return FALSE;
  }
  const char* referer = soup_message_headers_get_one(headers, "Referer");
  if (!referer || state.provider_origin != referer) return FALSE;
  // The view of a literal, so it ends in NUL.
  soup_message_headers_replace(headers, "Referer", plivor::app::host::provider_identity_origin.data());
  return FALSE;  // the request goes on
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), install_message) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
    webkit_user_message_send_reply(message, webkit_user_message_new(install_message, g_variant_new_string("no provider origin")));
    return TRUE;
  }
  if (!g_object_get_data(G_OBJECT(page), install_message)) {
    auto* state = new PageState{g_variant_get_string(parameters, nullptr)};
    g_object_set_data_full(G_OBJECT(page), install_message, state, [](gpointer p) { delete static_cast<PageState*>(p); });
    g_signal_connect(page, "send-request", G_CALLBACK(stamp_provider_referer), state);
  }
  // An empty reply is success.
  webkit_user_message_send_reply(message, webkit_user_message_new(install_message, nullptr));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
  // The window's wait for the set-up starts once the page can take it.
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(page_message, nullptr), nullptr, nullptr, nullptr);
}

}  // namespace

namespace plivor::app::host::web_extension {

void watch_provider_identity(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}

}  // namespace plivor::app::host::web_extension
