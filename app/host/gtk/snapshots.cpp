// PNG pictures of a window's visible web view.
#include "app/host/gtk/host_impl.hpp"

#include "app/host/main_thread.hpp"

namespace plivor::app::host {

namespace {

struct SnapshotJob {
  std::function<void(std::expected<Png, std::string>)> done;
};

cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

void snapshot_ready(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<SnapshotJob> job(static_cast<SnapshotJob*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!surface) {
    std::string text = error ? error->message : "snapshot failed";
    if (error) g_error_free(error);
    job->done(std::unexpected(text));
    return;
  }
  Png png;
  cairo_status_t status = cairo_surface_write_to_png_stream(surface, append_png, &png);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) job->done(std::unexpected(std::string(cairo_status_to_string(status))));
  else job->done(std::move(png));
}

}  // namespace

void DesktopHost::snapshot(const std::string& label, std::function<void(std::expected<Png, std::string>)> done) {
  Impl* impl = impl_.get();
  auto run = [impl, label, done = std::move(done)]() mutable {
    HostWindow* w = impl->find(label);
    if (!w) {
      done(std::unexpected("no window `" + label + "`"));
      return;
    }
    webkit_web_view_get_snapshot(w->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 snapshot_ready, new SnapshotJob{std::move(done)});
  };
  if (on_main_thread()) run();
  else post_to_main(std::move(run));
}

}  // namespace plivor::app::host
