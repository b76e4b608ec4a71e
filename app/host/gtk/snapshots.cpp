// PNG pictures of a window's visible web view: the snapshot encoded into an in-memory stream,
// then read out of it within the capture limits.
#include "app/host/gtk/host_impl.hpp"

#include "app/host/capture_stream.hpp"
#include "app/host/main_thread.hpp"

namespace plivor::app::host {

namespace {

// Carries the callback through WebKit's untyped user data; allocated on the heap by snapshot() and
// freed by snapshot_ready.
struct SnapshotJob {
  std::function<void(std::expected<Png, std::string>)> done;
};

// Cairo calls this once per chunk of encoded output, so the picture is complete only when the
// write returns.
cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<MemoryCaptureStream*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// A GError in the form of a failed call's text: its message, then its domain and code.
std::string gerror_text(const GError* error) {
  if (!error) return "snapshot failed";
  // A cancelled GIO call, for example, reads "Operation was cancelled (g-io-error-quark 19)".
  return std::string(error->message) + " (" + g_quark_to_string(error->domain) + " " + std::to_string(error->code) + ")";
}

void snapshot_ready(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes ownership before anything can return, so each path below frees the job.
  std::unique_ptr<SnapshotJob> job(static_cast<SnapshotJob*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!surface) {
    std::string text = "web view capture failed: " + gerror_text(error);
    if (error) g_error_free(error);
    job->done(std::unexpected(std::move(text)));
    return;
  }
  MemoryCaptureStream stream;
  cairo_status_t status = cairo_surface_write_to_png_stream(surface, append_png, &stream);
  // The finish call handed over this reference; dropping it before the status check covers both
  // outcomes.
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    job->done(std::unexpected("web view capture failed: " + std::string(cairo_status_to_string(status))));
    return;
  }
  job->done(read_capture_stream(stream));
}

}  // namespace

void DesktopHost::snapshot(const std::string& label, std::function<void(std::expected<Png, std::string>)> done) {
  Impl* impl = impl_.get();
  // Holds its own copy of the label, since a posted run starts after the caller's reference may be
  // gone; mutable lets `done` be moved out.
  auto run = [impl, label, done = std::move(done)]() mutable {
    // Looked up when the run starts, not when it is posted: the window may have closed in between.
    HostWindow* w = impl->find(label);
    if (!w) {
      done(std::unexpected("cannot access the web view: no window `" + label + "`"));
      return;
    }
    webkit_web_view_get_snapshot(w->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 snapshot_ready, new SnapshotJob{std::move(done)});
  };
  // On the main thread an unknown label calls `done` before snapshot() returns; from other threads
  // the lookup waits for the main loop.
  if (on_main_thread()) run();
  else post_to_main(std::move(run));
}

// Asks GTK directly without a hop, so call it on the main thread. GTK's factor is a whole number:
// 2 comes back as 2.0.
std::optional<double> DesktopHost::scale_factor(const std::string& label) const {
  HostWindow* w = impl_->find(label);
  if (!w) return std::nullopt;
  return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(w->view)));
}

}  // namespace plivor::app::host
