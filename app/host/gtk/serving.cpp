// Serving the pages: the embedded front end under the application origin, and the asset
// protocol, whose files are streamed from a thread of GLib's pool and never read on this one.
#include "app/host/gtk/host_impl.hpp"

#include "app/host/log.hpp"
#include "core/logging/log.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cstring>
#include <vector>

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
  // The stream owns the decoded body: a copy of every script, once per window, is not kept around.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  finish(request, status, content_type, stream, static_cast<gint64>(owned->size()), headers);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace
}  // namespace plivor::app::host

// A GInputStream over a planned asset body. The file is read in blocks in a thread of GLib's
// pool and WebKit's small reads are answered from the block, so a large body costs one thread
// hop per block rather than one per read.
//
// WebKit forwards every read to the web process at once and has no flow control of its own: a
// body read faster than the page takes it queues in front of everything else sent to that page,
// and the page stops answering. So at most `unconfirmed_limit` bytes are ahead of what the web
// process has confirmed: a round trip that runs nothing in the page, sent behind the data, comes
// back once the web process has taken in all that was sent before it.
namespace {

constexpr std::uint64_t read_block_size = 256 * 1024;
constexpr std::uint64_t confirm_step = 256 * 1024;
constexpr std::uint64_t unconfirmed_limit = 1024 * 1024;
// A web process that hangs never answers; past this a parked read goes on as if it had.
constexpr guint parked_limit_ms = 2000;

struct ParkedRead {
  GTask* task = nullptr;
  void* out = nullptr;
  std::size_t want = 0;
};

struct AssetStreamState {
  AssetStreamState(plivor::app::context::AssetResponse response, WebKitWebView* view)
      : remaining(response.length()), reader(std::move(response)) {
    g_weak_ref_init(&this->view, view);
  }
  ~AssetStreamState() { g_weak_ref_clear(&view); }

  // Read in the pool's thread while a read is pending, else on the main thread.
  std::uint64_t remaining;  // planned bytes not yet read from the reader
  plivor::app::context::AssetBodyReader reader;
  std::vector<char> block;
  std::size_t taken = 0;  // bytes of the block already handed out
  ParkedRead filling;     // the read waiting for the block's next fill

  // Main thread only.
  GWeakRef view;               // the page the body goes to; none: nothing to wait for
  std::uint64_t sent = 0;      // bytes WebKit has taken from the stream
  std::uint64_t asked = 0;     // `sent` at the last confirmation asked for
  std::uint64_t confirmed = 0; // bytes the web process has taken in
  ParkedRead parked;           // a read held back until more is confirmed
  GSource* parked_timer = nullptr;   // releases `parked` past the limit
  GSource* parked_cancel = nullptr;  // releases `parked` when its read is cancelled

  std::size_t take(void* to, std::size_t count) {
    const std::size_t n = std::min(count, block.size() - taken);
    std::memcpy(to, block.data() + taken, n);
    taken += n;
    return n;
  }
  // Fills the block with up to one block of the body; empty at the end.
  std::expected<void, std::string> fill() {
    block.resize(static_cast<std::size_t>(std::min(read_block_size, remaining)));
    taken = 0;
    std::size_t got = 0;
    while (got < block.size()) {
      auto n = reader.read(block.data() + got, block.size() - got);
      if (!n) {
        block.clear();
        return std::unexpected(n.error());
      }
      if (*n == 0) break;
      got += *n;
    }
    block.resize(got);
    remaining -= got;
    return {};
  }
};

}  // namespace

extern "C" {
struct PlivorAssetStream {
  GInputStream parent;
  AssetStreamState* state;
};
struct PlivorAssetStreamClass {
  GInputStreamClass parent_class;
};
}

G_DEFINE_TYPE(PlivorAssetStream, plivor_asset_stream, G_TYPE_INPUT_STREAM)

namespace {

AssetStreamState& state_of(gpointer stream) { return *reinterpret_cast<PlivorAssetStream*>(stream)->state; }

gssize asset_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  AssetStreamState& state = state_of(stream);
  if (state.taken == state.block.size())
    if (auto filled = state.fill(); !filled) {
      g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, filled.error().c_str());
      return -1;
    }
  return static_cast<gssize>(state.take(buffer, count));
}

void fill_in_thread(GTask* task, gpointer stream, gpointer, GCancellable*) {
  if (g_task_return_error_if_cancelled(task)) return;
  AssetStreamState& state = state_of(stream);
  if (auto filled = state.fill(); !filled) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", filled.error().c_str());
    return;
  }
  g_task_return_int(task, static_cast<gssize>(state.take(state.filling.out, state.filling.want)));
}

// Answers a read from the block, or fills the block off this thread first.
void serve(AssetStreamState& state, ParkedRead read) {
  if (g_task_return_error_if_cancelled(read.task)) {
  } else if (state.taken < state.block.size() || read.want == 0) {
    // GTask calls back in a later iteration, never from inside this call.
    g_task_return_int(read.task, static_cast<gssize>(state.take(read.out, read.want)));
  } else {
    state.filling = read;
    g_task_run_in_thread(read.task, fill_in_thread);
  }
  g_object_unref(read.task);
}

struct Confirmation {
  GInputStream* stream;  // held until the answer
  std::uint64_t upto;
};

void drop_source(GSource*& source) {
  if (!source) return;
  g_source_destroy(source);
  g_source_unref(std::exchange(source, nullptr));
}

void release_parked(AssetStreamState& state) {
  drop_source(state.parked_timer);
  drop_source(state.parked_cancel);
  serve(state, std::exchange(state.parked, {}));
}

// The parked task holds the stream, so the stream outlives both sources.
gboolean parked_timed_out(gpointer stream) {
  AssetStreamState& state = state_of(stream);
  state.confirmed = state.sent;
  release_parked(state);
  return G_SOURCE_REMOVE;
}

gboolean parked_cancelled(GCancellable*, gpointer stream) {
  release_parked(state_of(stream));
  return G_SOURCE_REMOVE;
}

void park(GInputStream* stream, AssetStreamState& state, ParkedRead read) {
  state.parked = read;
  state.parked_timer = g_timeout_source_new(parked_limit_ms);
  g_source_set_callback(state.parked_timer, parked_timed_out, stream, nullptr);
  g_source_attach(state.parked_timer, g_task_get_context(read.task));
  if (GCancellable* cancellable = g_task_get_cancellable(read.task)) {
    // A source, not a signal handler: cancel may come from any thread, the state is main-thread only.
    state.parked_cancel = g_cancellable_source_new(cancellable);
    g_source_set_callback(state.parked_cancel, G_SOURCE_FUNC(parked_cancelled), stream, nullptr);
    g_source_attach(state.parked_cancel, g_task_get_context(read.task));
  }
}

void confirmed(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Confirmation> c(static_cast<Confirmation*>(data));
  // An error (the page or its process went) confirms too: nothing is left to wait for.
  (void)webkit_web_view_can_execute_editing_command_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  AssetStreamState& state = state_of(c->stream);
  state.confirmed = std::max(state.confirmed, c->upto);
  if (state.parked.task && state.sent - state.confirmed < unconfirmed_limit)
    release_parked(state);
  g_object_unref(c->stream);
}

void asset_stream_read_async(GInputStream* stream, void* buffer, gsize count, int io_priority,
                             GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  g_task_set_priority(task, io_priority);
  AssetStreamState& state = state_of(stream);
  if (WebKitWebView* view = WEBKIT_WEB_VIEW(g_weak_ref_get(&state.view))) {
    if (state.sent - state.asked >= confirm_step) {
      state.asked = state.sent;
      // A validation of an editing command: an answer from the web process's main thread
      // that changes nothing and runs no script.
      webkit_web_view_can_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY, nullptr, confirmed,
                                                  new Confirmation{G_INPUT_STREAM(g_object_ref(stream)), state.sent});
    }
    g_object_unref(view);
    if (state.sent - state.confirmed >= unconfirmed_limit) {
      park(stream, state, {task, buffer, count});
      return;
    }
  }
  serve(state, {task, buffer, count});
}

gssize asset_stream_read_finish(GInputStream* stream, GAsyncResult* result, GError** error) {
  const gssize n = g_task_propagate_int(G_TASK(result), error);
  if (n > 0) state_of(stream).sent += static_cast<std::uint64_t>(n);
  return n;
}

void asset_stream_finalize(GObject* object) {
  delete reinterpret_cast<PlivorAssetStream*>(object)->state;
  G_OBJECT_CLASS(plivor_asset_stream_parent_class)->finalize(object);
}

}  // namespace

static void plivor_asset_stream_class_init(PlivorAssetStreamClass* klass) {
  G_INPUT_STREAM_CLASS(klass)->read_fn = asset_stream_read;
  G_INPUT_STREAM_CLASS(klass)->read_async = asset_stream_read_async;
  G_INPUT_STREAM_CLASS(klass)->read_finish = asset_stream_read_finish;
  G_OBJECT_CLASS(klass)->finalize = asset_stream_finalize;
}

static void plivor_asset_stream_init(PlivorAssetStream* self) { self->state = nullptr; }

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
    stream->state = new AssetStreamState(std::move(r), webkit_uri_scheme_request_get_web_view(request));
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
