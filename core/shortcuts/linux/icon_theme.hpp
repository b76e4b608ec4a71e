// The freedesktop icon theme and the image decoder behind the native icons: GTK's icon theme
// lookup at 256 px (the icon theme GTK's settings name, else hicolor) over the folders GTK
// searches, content types' icon names from GIO, and rendering through gdk-pixbuf (SVG through its
// loader). The only part of core/ that links GTK; no display is needed.
//
// Threads: one renderer is made and used by one thread (the shortcut worker).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/shortcuts/native_icon.hpp"

namespace plivor::shortcuts {

using Environment = std::function<const char*(const char*)>;

// $XDG_DATA_HOME/icons (default ~/.local/share/icons), ~/.icons, then icons/ and pixmaps/ of each
// entry of $XDG_DATA_DIRS (default /usr/local/share:/usr/share), in GTK's order.
std::vector<std::string> icon_theme_search_path(const Environment& env);

// gtk-icon-theme-name of the first GTK 3 settings.ini that sets it ($XDG_CONFIG_HOME, then
// $XDG_CONFIG_DIRS, then /etc); "hicolor" when none does.
std::string gtk_icon_theme_name(const Environment& env);

// How find_theme_icon names an icon of GTK's own resources (its fallback icons): this prefix and
// the resource path. render() reads such a name from the resources.
inline constexpr std::string_view resource_scheme = "resource://";

// Refuses images whose side exceeds this before any pixel is decoded.
inline constexpr int max_icon_source_side = 8192;
// Icon files larger than this are not read.
inline constexpr std::size_t max_icon_source_bytes = 8u * 1024 * 1024;

// The folders and the theme name are read from the environment when the renderer is made.
std::unique_ptr<IconRenderer> make_icon_theme_renderer(const Environment& env);

}  // namespace plivor::shortcuts
