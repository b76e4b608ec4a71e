// Serving the pages: the embedded front end under the application origin, and the asset
// protocol, whose files are streamed from a thread of GLib's pool and never read on this one.
#include "app/host/gtk/host_impl.hpp"

#include "app/host/log.hpp"
#include "core/logging/log.hpp"

#include <gio/gio.h>

namespace plivor::app::host {

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type, GInputStream* stream,
            gint64 length, const Headers& headers) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(h, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void finish_bytes(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string body,
                  const Headers& headers) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  finish(request, status, content_type, stream, static_cast<gint64>(body.size()), headers);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace
}  // namespace plivor::app::host

// A GInputStream over a planned asset body. It implements only the blocking read, so GLib runs
// every asynchronous read WebKit makes in a thread of its pool.
extern "C" {
struct PlivorAssetStream {
  GInputStream parent;
  plivor::app::context::AssetBodyReader* reader;
};
struct PlivorAssetStreamClass {
  GInputStreamClass parent_class;
};
}

G_DEFINE_TYPE(PlivorAssetStream, plivor_asset_stream, G_TYPE_INPUT_STREAM)

namespace {

gssize asset_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  auto* self = reinterpret_cast<PlivorAssetStream*>(stream);
  auto n = self->reader->read(static_cast<char*>(buffer), count);
  if (!n) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, n.error().c_str());
    return -1;
  }
  return static_cast<gssize>(*n);
}

void asset_stream_finalize(GObject* object) {
  delete reinterpret_cast<PlivorAssetStream*>(object)->reader;
  G_OBJECT_CLASS(plivor_asset_stream_parent_class)->finalize(object);
}

}  // namespace

static void plivor_asset_stream_class_init(PlivorAssetStreamClass* klass) {
  G_INPUT_STREAM_CLASS(klass)->read_fn = asset_stream_read;
  G_OBJECT_CLASS(klass)->finalize = asset_stream_finalize;
}

static void plivor_asset_stream_init(PlivorAssetStream* self) { self->reader = nullptr; }

namespace plivor::app::host {

namespace {

struct AssetJob {
  context::AssetScope scope;
  std::string uri;
  std::string range;
  WebKitURISchemeRequest* request;
  std::optional<context::AssetResponse> response;
};

void plan_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<AssetJob*>(data);
  try {
    job->response = context::plan_asset(job->scope, job->uri, job->range);
  } catch (...) {
    job->response.reset();
  }
  g_task_return_boolean(task, TRUE);
}

void planned(GObject*, GAsyncResult* result, gpointer) {
  std::unique_ptr<AssetJob> job(static_cast<AssetJob*>(g_task_get_task_data(G_TASK(result))));
  WebKitURISchemeRequest* request = job->request;
  if (!job->response) {
    finish_bytes(request, 500, "text/plain", "asset protocol: internal error",
                 {{"Content-Security-Policy", "sandbox"}, {"X-Content-Type-Options", "nosniff"}});
  } else {
    context::AssetResponse& r = *job->response;
    const int status = r.status;
    const std::string type = r.content_type;
    Headers headers = r.headers;
    // The pages are another origin; fonts and media load with CORS.
    headers.emplace_back("Access-Control-Allow-Origin", std::string(app_origin));
    const auto length = static_cast<gint64>(r.length());
    auto* stream = static_cast<PlivorAssetStream*>(g_object_new(plivor_asset_stream_get_type(), nullptr));
    stream->reader = new context::AssetBodyReader(std::move(r));
    if (status >= 400) host_log(LogLevel::debug, "asset protocol: " + std::to_string(status) + " for " + job->uri);
    finish(request, status, type, G_INPUT_STREAM(stream), length, headers);
    g_object_unref(stream);
  }
  g_object_unref(request);
}

}  // namespace

void DesktopHost::Impl::serve_app(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // plivor://localhost:8080 and any other host are not the application: nothing is served there.
  if (!uri || !is_app_origin_url(uri)) {
    host_log(LogLevel::debug, std::string("app origin: refused ") + (uri ? uri : ""));
    finish_bytes(request, 403, "text/plain", "not the application origin", {});
    return;
  }
  std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "/";
  if (path.empty()) path = "/";
  std::vector<std::string> fallbacks;
  const auto& assets = self->config.context->assets;
  auto asset = assets.serve(path, self->config.context->csp, &fallbacks);
  for (const auto& f : fallbacks) host_log(LogLevel::debug, "app origin: no " + f + ", falling back");
  if (!asset) {
    if (!assets.built())
      host_log(LogLevel::warn, "the front end was not built into this program (no shell/dist at build time)");
    finish_bytes(request, 404, "text/plain", "not found: " + path, {});
    return;
  }
  Headers headers;
  if (asset->csp) headers.emplace_back("Content-Security-Policy", *asset->csp);
  // One line per file a window loads: the stages of a start and what each window needed.
  std::string label;
  for (const auto& [l, w] : self->windows)
    if (w->view == webkit_uri_scheme_request_get_web_view(request)) label = l;
  logging::debug("plivor::host", "served", {{"window", std::string_view(label)}, {"path", std::string_view(asset->path)}});
  finish_bytes(request, 200, asset->content_type, std::move(asset->bytes), headers);
}

void DesktopHost::Impl::serve_asset_file(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  auto* job = new AssetJob{self->asset_scope, webkit_uri_scheme_request_get_uri(request), {},
                           WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), std::nullopt};
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request))
    if (const char* r = soup_message_headers_get_one(h, "Range")) job->range = r;
  // Resolving, opening and checking the file may block on the file system: off this thread.
  GTask* task = g_task_new(nullptr, nullptr, planned, nullptr);
  g_task_set_task_data(task, job, nullptr);
  g_task_run_in_thread(task, plan_in_thread);
  g_object_unref(task);
}

void DesktopHost::Impl::register_schemes() {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  for (const char* scheme : {"plivor", "asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(web_context, std::string(app_scheme).c_str(), &Impl::serve_app, this,
                                         nullptr);
  webkit_web_context_register_uri_scheme(web_context, std::string(context::asset_scheme).c_str(),
                                         &Impl::serve_asset_file, this, nullptr);
}

}  // namespace plivor::app::host
