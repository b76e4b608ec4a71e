#include "app/host/gtk/web_view_settings.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/environment/own_variables.hpp"

namespace plivor::app::host {

bool has_render_device() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().native().starts_with("renderD")) return true;
  return false;
}

namespace {

// A variable's value, or none when it is unset.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& value) {
  if (value) ::setenv(name, value->c_str(), 1);
  else ::unsetenv(name);
}

// With software rendering the web process draws into shared memory and this process only copies
// its pixels to the window, yet the engine opens a GL display here on the first page load: the
// software rasteriser and the compiler library it links, 60 ms or more of loading on the main
// thread and about 20 MB of relocated pages kept all day. The GL dispatch library reads its list of
// drivers once per process, at its first call; asked while that list names no folder, it keeps
// none, and the engine goes on without a display here. The environment is put back at once,
// so the web process and every program started later find their drivers as before. Once per
// process: the host calls this again when threads that read the environment already run.
void keep_gl_drivers_out() {
  static bool done = false;
  if (std::exchange(done, true)) return;
  void* egl = ::dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!egl) return;
  using QueryString = const char* (*)(void*, int);
  const auto query = reinterpret_cast<QueryString>(::dlsym(egl, "eglQueryString"));
  if (!query) return;
  constexpr int kExtensions = 0x3055;  // EGL_EXTENSIONS
  const auto files = variable("__EGL_VENDOR_LIBRARY_FILENAMES");
  const auto dirs = variable("__EGL_VENDOR_LIBRARY_DIRS");
  ::unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
  ::setenv("__EGL_VENDOR_LIBRARY_DIRS", "/nonexistent/plivor-no-gl-vendors", 1);
  query(nullptr, kExtensions);
  restore("__EGL_VENDOR_LIBRARY_FILENAMES", files);
  restore("__EGL_VENDOR_LIBRARY_DIRS", dirs);
  // The library stays loaded: its empty list lasts as long as it does.
}

}  // namespace

void prepare_web_rendering(bool software_rendering, bool blended) {
  // The host's own call later passes no answer: the first one given holds.
  static bool blended_at_start = false;
  blended = blended_at_start = blended_at_start || blended;
  // Without a render device the engine's compositing path draws into shared memory; where a
  // compositing manager blends the windows it is the one path that gives their translucent
  // parts the same pixels at every repaint.
  if (software_rendering || (!has_render_device() && !blended)) environment::set_own("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  if (software_rendering) keep_gl_drivers_out();
}

void prepare_memory_pressure() {
  // The engine's monitor reads the whole /proc/zoneinfo a byte at a time every few seconds in
  // this process, and each reading it sends wakes the web process, all day. Without it each web
  // process checks its own footprint against its limits, which is what a few small pages need.
  environment::set_own("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1");
}

void keep_freed_engine_pages() {
  // The engine's allocator in this process hands the pages freed after each message back to the
  // system from a thread of its own, a few milliseconds later, and the next message faults them
  // in again: with a tile that redraws every second that thread never sleeps, for well under a
  // megabyte given back. The pages stay with the process instead, as with any C allocator.
  // The call waits until that thread has parked, 20 to 40 ms at start, so it waits on a thread
  // of its own and the bar's window and page do not wait behind it.
  using Disable = void (*)();
  auto disable = reinterpret_cast<Disable>(::dlsym(RTLD_DEFAULT, engine_scavenger_switch));
  if (!disable) return;
  try {
    std::thread(disable).detach();
  } catch (const std::system_error&) {
    disable();
  }
}

void prepare_script_engine() {
  // The windows run small pages that are idle almost all the time. The engine's defaults are for
  // long-running sites: a compiler with its code, stubs and regular-expression compiler set up in
  // every process, and a script heap let grow by half before it is collected. Here the
  // interpreter runs everything (the start-up's code runs too few times for a compiler to pay
  // off before the windows are ready), and the heap is collected sooner. A heap of a few
  // megabytes is marked faster by one thread than by one per core: each collection would
  // otherwise wake every helper several times, once a second when a tile redraws every second.
  // The web processes allocate from the C library ("Malloc"): the engine's own allocator
  // returns the pages an update freed within a fraction of a second, from a thread of its own,
  // and the next update faults them back in, so a tile that redraws every second kept that
  // thread and the page faults busy all day. This process's allocator is chosen before main
  // and keeps the engine's own. The engine also collects on a timer after each allocation,
  // within a share of the CPU per megabyte allocated; in this small heap every collection is a
  // full one, so a tile that redraws every second had the heap marked in full every 2.5 s. A
  // tenth of that share spaces them out; the heap's size limit, which bounds its memory, stays.
  // A window's script heap is first collected when it reaches 32 MB, or on a timer seconds
  // later: the windows keep about 3 MB alive, and the start's garbage had grown the heap to 9 MB
  // of blocks that stay partly used all day. Collected from 3 MB on, the start reuses its
  // garbage's cells: three collections of a millisecond or two, and about 3 MB less kept.
  static constexpr std::pair<const char*, const char*> options[] = {
      {"JSC_useJIT", "false"},
      {"JSC_forceMiniVMMode", "true"},
      {"JSC_numberOfGCMarkers", "1"},
      {"JSC_percentCPUPerMBForEdenTimer", "0.00025"},
      {"JSC_largeHeapSize", "3145728"},
      {"Malloc", "1"},
  };
  for (const auto& [name, value] : options) environment::set_own(name, value);
}

void prepare_web_environment(bool software_rendering, bool blended) {
  prepare_web_rendering(software_rendering, blended);
  prepare_script_engine();
  prepare_memory_pressure();
}

void apply_web_view_settings(WebKitWebView* view, bool software_rendering) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (std::getenv("PLIVOR_HOST_DEBUG")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  if (software_rendering)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace plivor::app::host
