// The tray's labels from the built-in English and German catalogs, until the program's locale
// loader hands its catalog to the tray.
#pragma once

#include <string_view>

#include "app/tray/tray.hpp"

namespace plivor::app::tray {

// German for exactly "de", English otherwise.
Lookup builtin_lookup(std::string_view language);

}  // namespace plivor::app::tray
