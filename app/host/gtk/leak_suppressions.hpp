// GTK, GLib and WebKit keep process-lifetime caches that the leak checker would report, and so
// does SDL's PulseAudio thread once a sound has played (its stacks end inside libpulse, which
// has no frame pointers). A program or test that opens web views returns this from its
// __lsan_default_suppressions().
#pragma once

namespace plivor::app::host {

inline constexpr const char* toolkit_leak_suppressions =
    "leak:libgtk-3\nleak:libgdk-3\nleak:libwebkit2gtk\nleak:libjavascriptcoregtk\nleak:libglib-2.0\n"
    "leak:libgobject-2.0\nleak:libgio-2.0\nleak:libfontconfig\nleak:libpango\nleak:libcairo\n"
    "leak:libharfbuzz\nleak:libX11\nleak:libEGL\nleak:libgbm\nleak:libatk\nleak:libatspi\nleak:libdbus\n"
    "leak:libsoup\nleak:libepoxy\nleak:libgstreamer\nleak:libSDL2\nleak:libpulse\n";

}  // namespace plivor::app::host
