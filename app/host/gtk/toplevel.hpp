// The host's toplevels by label: each carries its label as window role. Main thread.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

namespace plivor::app::host {

// The toplevel whose role is `label`; nullptr when there is none.
GtkWindow* find_toplevel(std::string_view label);

}  // namespace plivor::app::host
