// A process's C heap once its pages have settled, in the web processes and in this one. A page's
// start leaves most of what it allocated free again (the script heap's blocks, parsed sources,
// style data, the messages that carried them), in the middle of the heap, where the allocator
// never hands pages back by itself; only its top shrinks. One trim after the last page came or
// went returns them, and it waits until nothing has changed for a while, so a burst of loads
// pays for one. What the trim does is the caller's.
//
// Threads: the thread of the default main context only.
#pragma once

#include <glib.h>

namespace plivor::app::host {

class HeapTrim {
 public:
  using Trim = void (*)();

  HeapTrim(unsigned delay_ms, Trim trim) : delay_ms_(delay_ms), trim_(trim) {}
  ~HeapTrim();
  HeapTrim(const HeapTrim&) = delete;
  HeapTrim& operator=(const HeapTrim&) = delete;

  // A page loaded or went away: the trim waits `delay_ms` from now.
  void page_changed();

 private:
  static gboolean fire(gpointer self);

  unsigned delay_ms_;
  Trim trim_;
  guint source_ = 0;
};

// Returns the C heap's free pages to the system.
void trim_c_heap();

// The script engine's exported synchronous full collection (a function of a JSContextRef).
inline constexpr const char* engine_full_collection = "JSSynchronousGarbageCollectForDebugging";

}  // namespace plivor::app::host
