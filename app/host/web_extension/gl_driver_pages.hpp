// The software GL driver's pages in a web process. The engine opens a GL display as its web
// process starts and aborts without one, so each web process maps the driver and the compiler
// library it links (about 37 MB of code touched while they load), yet with software rendering
// nothing in the process draws with them afterwards. Once the start has settled, their
// read-only file pages are handed back; a page the engine does touch again is read back from
// the file. Only mappings that hold no page of their own (no relocated or copied page) are
// given back, so nothing the process wrote is lost.
//
// Threads: any; the release reads and changes this process's own mappings only.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace plivor::app::host::web_extension {

struct PageRange {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  bool operator==(const PageRange&) const = default;
};

// Whether a mapped file belongs to the GL driver: a driver under a "dri" folder, the shared
// driver library of newer releases, or the compiler library.
bool is_gl_driver_file(std::string_view path);

// The ranges of a /proc/<pid>/smaps text that can be handed back: the driver's mappings that
// cannot be written and hold no anonymous page.
std::vector<PageRange> idle_driver_ranges(std::string_view smaps);

// Hands this process's idle driver ranges back; returns how many bytes of mappings were
// released, 0 when none was found or /proc/self/smaps could not be read.
std::uintptr_t release_gl_driver_pages();

}  // namespace plivor::app::host::web_extension
