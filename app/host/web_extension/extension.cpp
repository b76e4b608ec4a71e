// The program's module for the web engine: every web process of the program loads it as it starts.
//
// Threads: the web process's main thread only.
#include <webkit2/webkit-web-extension.h>

#include <dlfcn.h>

#include <algorithm>
#include <vector>

#include "app/host/heap_trim.hpp"
#include "app/host/web_extension/extension_data.hpp"
#include "app/host/web_extension/gl_driver_pages.hpp"
#include "app/host/web_extension/provider_identity.hpp"

namespace {

using plivor::app::host::HeapTrim;

// A page's start is done within a second or two; the trim waits that long after the last page
// event, so a burst of them pays for one.
constexpr unsigned settle_ms = 2000;

std::vector<WebKitWebPage*> pages;

// Told by the program as the process starts: with software rendering the GL driver the engine
// loads is never drawn with.
bool software_rendering = false;

// The engine's own timer would collect the start's garbage seconds later, at a moment of its
// choosing; collected first, that garbage is what the trim hands back, and the process is quiet
// afterwards.
void collect_and_trim() {
  using Collect = void (*)(JSContextRef);
  static const auto collect =
      reinterpret_cast<Collect>(::dlsym(RTLD_DEFAULT, plivor::app::host::engine_full_collection));
  // The process's pages share one script heap: one of them is enough.
  if (collect && !pages.empty()) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef context = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(pages.back()));
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (context) collect(context);
  }
  plivor::app::host::trim_c_heap();
  if (software_rendering) plivor::app::host::web_extension::release_gl_driver_pages();
}

HeapTrim& heap_trim() {
  // As long as the process: its pages come and go until it ends.
  static HeapTrim trim(settle_ms, &collect_and_trim);
  return trim;
}

void on_document_loaded(WebKitWebPage*, gpointer) { heap_trim().page_changed(); }

void on_page_gone(gpointer, GObject* page) {
  std::erase(pages, reinterpret_cast<WebKitWebPage*>(page));
  heap_trim().page_changed();
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  pages.push_back(page);
  g_signal_connect(page, "document-loaded", G_CALLBACK(on_document_loaded), nullptr);
  g_object_weak_ref(G_OBJECT(page), on_page_gone, nullptr);
}

}  // namespace

// The program's data is a dictionary; a missing or malformed one leaves every choice at its default.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                              const GVariant* data) {
  GVariant* settings = const_cast<GVariant*>(data);
  if (settings && g_variant_is_of_type(settings, G_VARIANT_TYPE_VARDICT)) {
    gboolean software = FALSE;
    if (g_variant_lookup(settings, plivor::app::host::web_extension::software_rendering_key, "b", &software))
      software_rendering = software;
  }
  plivor::app::host::web_extension::watch_provider_identity(extension);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
