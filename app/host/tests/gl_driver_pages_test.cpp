// Which of a web process's mappings the GL driver's release hands back: the driver's files, only
// where no page was written, never a writable mapping or another library.
#include <gtest/gtest.h>

#include <string>

#include "app/host/web_extension/gl_driver_pages.hpp"

namespace plivor::app::host::web_extension {
namespace {

// One mapping of an smaps text, with the two fields the release reads.
std::string mapping(const char* range, const char* perms, const char* path, int anonymous_kib) {
  return std::string(range) + " " + perms + " 00000000 fe:00 332525                     " + path +
         "\nSize:              35640 kB\nRss:               35640 kB\nAnonymous:         " +
         std::to_string(anonymous_kib) + " kB\nVmFlags: rd ex mr mw me sd\n";
}

TEST(GlDriverPages, DriverFilesByPath) {
  struct Case {
    const char* path;
    bool driver;
  } cases[] = {
      {"/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1", true},
      {"/usr/lib64/libLLVM.so.18.1", true},
      {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", true},
      {"/usr/lib/x86_64-linux-gnu/libgallium-24.2.8.so", true},
      {"/usr/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0.19.9", false},
      {"/usr/lib/x86_64-linux-gnu/libdrm.so.2.4.0", false},
      {"/usr/lib/x86_64-linux-gnu/dri/README", false},
      {"/opt/dri/notes.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_gl_driver_file(c.path), c.driver) << c.path;
}

TEST(GlDriverPages, OnlyTheDriversUnwrittenReadOnlyMappingsAreIdle) {
  const std::string smaps =
      mapping("7f7654e00000-7f765b57c000", "r-xp", "/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1", 0) +
      // Relocated when the library loaded: its pages are the process's own.
      mapping("7f765b57d000-7f765bd9b000", "r--p", "/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1", 8292) +
      mapping("7f765bd9b000-7f765bde1000", "rw-p", "/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1", 0) +
      mapping("7f7660000000-7f7660200000", "r--p", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", 0) +
      mapping("7f7660200000-7f7661000000", "r-xp", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", 0) +
      // A page a debugger's breakpoint copied.
      mapping("7f7662000000-7f7662100000", "r-xp", "/usr/lib/x86_64-linux-gnu/libgallium-24.so", 4) +
      mapping("7f7663000000-7f7664000000", "r-xp", "/usr/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0", 0) +
      mapping("7f7665000000-7f7665100000", "r-xp", "/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1 (deleted)", 0) +
      mapping("55652b33f000-55652ca35000", "rw-p", "[heap]", 22000) +
      mapping("7f7666000000-7f7666100000", "r--p", "", 0);
  const std::vector<PageRange> expected = {
      {0x7f7654e00000, 0x7f765b57c000}, {0x7f7660000000, 0x7f7660200000}, {0x7f7660200000, 0x7f7661000000}};
  EXPECT_EQ(idle_driver_ranges(smaps), expected);
}

TEST(GlDriverPages, AMappingWithoutItsFieldsOrWithABrokenHeaderIsKept) {
  // No "Anonymous:" line: whether a page was written is unknown.
  EXPECT_TRUE(idle_driver_ranges("7f7654e00000-7f765b57c000 r-xp 00000000 fe:00 1 /usr/lib/libLLVM-15.so.1\n").empty());
  EXPECT_TRUE(idle_driver_ranges(mapping("7f765b57c000-7f7654e00000", "r-xp", "/usr/lib/libLLVM-15.so.1", 0)).empty());
  EXPECT_TRUE(idle_driver_ranges(mapping("zz-7f7654e00000", "r-xp", "/usr/lib/libLLVM-15.so.1", 0)).empty());
  EXPECT_TRUE(idle_driver_ranges("").empty());
}

}  // namespace
}  // namespace plivor::app::host::web_extension
