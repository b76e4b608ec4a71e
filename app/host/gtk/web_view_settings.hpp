// What every web view of the program shares: how WebKit renders and the settings of a view.
// Main thread only.
#pragma once

#include <webkit2/webkit2.h>

namespace plivor::app::host {

// Whether the machine has a GPU render node (/dev/dri/renderD*).
bool has_render_device();

// Call before the first web view of the process: without a render device (a virtual display, a
// container) WebKit's DMA-BUF renderer takes the web process down, so its shared-memory path is
// chosen instead, unless a compositing manager blends the windows (`blended`): the
// shared-memory path lays each update of a translucent page over the pixels it had before.
void prepare_web_rendering(bool software_rendering, bool blended = false);

// Call before the first web view of the process: system memory pressure is not polled.
void prepare_memory_pressure();

// The engine library's call that stops its allocator's scavenger thread in this process.
inline constexpr const char* engine_scavenger_switch = "_ZN3WTF20fastDisableScavengerEv";

// Once per process: the engine's allocator keeps the pages freed here instead of returning them
// from a thread that wakes after every message.
void keep_freed_engine_pages();

// Call before the first web view of the process: the script engine settings the web process
// starts with. A value already in the environment is left as it is.
void prepare_script_engine();

// All of the above but the allocator's switch, as the program's entry calls it before any
// thread starts. The host calls it again as it starts, when threads already read the
// environment: a second call writes nothing.
void prepare_web_environment(bool software_rendering, bool blended = false);

// The settings of a window's web view.
void apply_web_view_settings(WebKitWebView* view, bool software_rendering);

}  // namespace plivor::app::host
