// The window's half of the provider identity: asks the web engine's extension to stamp the
// page's requests and waits for its confirmation; logs the first failure the extension reports.
#include "app/host/gtk/provider_identity.hpp"

#include "app/host/gtk/host_impl.hpp"

#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/logging/log.hpp"

namespace plivor::app::host {

namespace {

// Sends a provider origin to a view's page and reports to the callers whether the page's side took
// it. install_provider_identity_on keeps a Setup on the view and sends it at once if the page has
// announced itself, otherwise on_page_message sends it when the announcement comes. The reply and
// a GLib timeout then race, and the first to reach Setup::finish decides the outcome. The page
// flag and the Setup are stored on the view without a lock, so all of this belongs on the main
// thread.
constexpr const char* install_message = "plivor.provider-identity";
constexpr const char* failure_message = "plivor.provider-identity-failure";
constexpr const char* page_message = "plivor.page-created";
constexpr const char* page_flag = "plivor-page-created";
// The web process's start is not the set-up's: under load it takes seconds of its own.
constexpr std::chrono::seconds page_start_limit{30};
constexpr std::string_view identity_target = "plivor::platform::windows::provider_identity";

// One window's set-up, from the request to its outcome; `done` runs once.
struct Setup {
  std::string provider_origin;
  // Counts from the sending of the request; the wait for the page before that has its own limit.
  std::chrono::milliseconds wait;
  std::vector<SetupDone> waiting;  // a set-up asked for again before its answer waits with it
  // Also tells setup_deadline which failure to report: no answer, or no page to ask.
  bool sent = false;
  bool finished = false;
  guint deadline = 0;

  // The first outcome wins and later calls do nothing. Removing the source frees the reference it
  // holds, so a caller must hold its own while this runs.
  void finish(std::expected<void, std::string> outcome) {
    if (finished) return;
    finished = true;
    if (deadline) g_source_remove(deadline);
    deadline = 0;
    // The list is emptied before the callbacks run, so one that asks for a new set-up cannot
    // change what is being looped over; as `finished` is already set, it gets a fresh Setup.
    for (auto& report : std::exchange(waiting, {}))
      if (report) report(outcome);
  }
};
using SetupRef = std::shared_ptr<Setup>;

constexpr const char* setup_key = "plivor-provider-identity-setup";

void setup_answered(GObject* source, GAsyncResult* result, gpointer data) {
  // The reference send_setup allocated for this call; it keeps the Setup alive even if the view
  // has since replaced it.
  std::unique_ptr<SetupRef> setup(static_cast<SetupRef*>(data));
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
  std::string text;
  if (!reply) {
    text = error ? error->message : "the web engine did not answer";
  } else if (GVariant* p = webkit_user_message_get_parameters(reply); p && g_variant_is_of_type(p, G_VARIANT_TYPE_STRING)) {
    // Copied now, because the string belongs to the reply released below.
    text = g_variant_get_string(p, nullptr);
  }
  if (error) g_error_free(error);
  if (reply) g_object_unref(reply);
  // A non-empty string in the reply is an error text; an empty one, or a reply without a string,
  // counts as success.
  if (text.empty()) (*setup)->finish({});
  else (*setup)->finish(std::unexpected(std::move(text)));
}

gboolean setup_deadline(gpointer data) {
  auto& setup = *static_cast<SetupRef*>(data);
  setup->deadline = 0;  // this source ends with this call
  if (setup->sent) {
    setup->finish(std::unexpected(std::string("timed out waiting for the web view's provider identity setup on the window thread: no answer within ") +
                                  std::to_string(setup->wait.count()) + " ms"));
  } else {
    setup->finish(std::unexpected(std::string("failed to reach the web view for provider identity setup: the web process did not start")));
  }
  return G_SOURCE_REMOVE;
}

// Replaces any running deadline. With a wait of 5000 ms a set-up can take about 35 s in all: up to
// 30 s for the page to appear, then 5 s for its answer. The source owns a reference of its own,
// deleted when it fires or is removed.
void arm_deadline(const SetupRef& setup, std::chrono::milliseconds limit) {
  if (setup->deadline) g_source_remove(setup->deadline);
  setup->deadline = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()), setup_deadline,
                                       new SetupRef(setup), [](gpointer p) { delete static_cast<SetupRef*>(p); });
}

// The page exists in its web process: the request goes out, and the answer has `wait`.
void send_setup(WebKitWebView* view, const SetupRef& setup) {
  // A repeated announcement, or one that comes after the start limit has ended the set-up, sends
  // nothing.
  if (setup->sent || setup->finished) return;
  setup->sent = true;
  arm_deadline(setup, setup->wait);
  // The message and its variant start with floating references that the calls take over, so
  // neither is released here.
  webkit_web_view_send_message_to_page(
      view, webkit_user_message_new(install_message, g_variant_new_string(setup->provider_origin.c_str())), nullptr,
      setup_answered, new SetupRef(setup));
}

gboolean on_page_message(WebKitWebView* view, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), page_message) == 0) {
    // Set even when no set-up is waiting, so that a later one is sent straight away.
    g_object_set_data(G_OBJECT(view), page_flag, GINT_TO_POINTER(1));
    if (auto* pending = static_cast<SetupRef*>(g_object_get_data(G_OBJECT(view), setup_key))) send_setup(view, *pending);
    return TRUE;
  }
  // FALSE leaves messages with other names to further handlers of the signal.
  if (std::strcmp(webkit_user_message_get_name(message), failure_message) != 0) return FALSE;
  // Shared by every view: one warning per program run, later failures are swallowed.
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

// Must be connected before the page announces itself; a missed announcement leaves a set-up
// waiting until the start limit fails it.
void report_provider_identity_failures(WebKitWebView* view) {
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

void install_provider_identity_on(WebKitWebView* view, const std::string& provider_origin, std::chrono::milliseconds wait,
                                  SetupDone done) {
  // A request for the same origin joins the unfinished set-up, and its own `wait` is ignored.
  // Another origin, or a finished set-up, starts a new one; a replaced set-up still reports to its
  // callers, as its timer or pending reply holds a reference.
  if (auto* pending = static_cast<SetupRef*>(g_object_get_data(G_OBJECT(view), setup_key));
      pending && !(*pending)->finished && (*pending)->provider_origin == provider_origin) {
    (*pending)->waiting.push_back(std::move(done));
    return;
  }
  auto setup = std::make_shared<Setup>(Setup{provider_origin, wait, {}});
  setup->waiting.push_back(std::move(done));
  // The view keeps the set-up until its page exists; a later set-up replaces it.
  g_object_set_data_full(G_OBJECT(view), setup_key, new SetupRef(setup), [](gpointer p) { delete static_cast<SetupRef*>(p); });
  if (g_object_get_data(G_OBJECT(view), page_flag)) {
    send_setup(view, setup);
  } else {
    arm_deadline(setup, page_start_limit);
  }
}

void DesktopHost::Impl::attach_provider_identity(HostWindow& w) { report_provider_identity_failures(w.view); }

// Reads the window table directly instead of posting, so it must be called on the main thread. For
// an unknown label `done` runs before this returns.
void DesktopHost::install_provider_identity(const std::string& label, const std::string& provider_origin,
                                            std::chrono::milliseconds wait,
                                            std::function<void(std::expected<void, std::string>)> done) {
  HostWindow* w = impl_->find(label);
  if (!w) {
    done(std::unexpected("failed to reach the web view for provider identity setup: no window `" + label + "`"));
    return;
  }
  install_provider_identity_on(w->view, provider_origin, wait, std::move(done));
}

}  // namespace plivor::app::host
