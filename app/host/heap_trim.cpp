/*
 * Keeps one GLib timeout whose id, source_, is nonzero only while a trim is pending.
 */
#include "app/host/heap_trim.hpp"

#include <malloc.h>

namespace plivor::app::host {

HeapTrim::~HeapTrim() {
  if (source_) g_source_remove(source_);
}

void HeapTrim::page_changed() {
  if (source_) g_source_remove(source_);
  source_ = g_timeout_add(delay_ms_, &HeapTrim::fire, this);
}

gboolean HeapTrim::fire(gpointer self) {
  auto* trim = static_cast<HeapTrim*>(self);
  // Zeroed before trim_ runs: returning G_SOURCE_REMOVE ends this source, so its id must not be
  // removed again.
  trim->source_ = 0;
  trim->trim_();
  return G_SOURCE_REMOVE;
}

void trim_c_heap() { ::malloc_trim(0); }

}  // namespace plivor::app::host
