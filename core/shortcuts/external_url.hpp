// The check every address passes before it leaves the program (a pinned web page, a link the
// windows open). Pure; any thread.
#pragma once

#include <optional>
#include <string_view>

#include "core/shortcuts/shortcut_error.hpp"

namespace plivor::shortcuts {

// None when the address may be opened, otherwise Refused with the first rule it breaks, in this
// order: at most 2048 bytes; no control or white-space character; http:// or https:// in any
// letter case; a host part (up to the first "/", "?" or "#") that is not empty and holds no
// backslash. The address is never changed: what passed is what is opened.
std::optional<ShortcutError> validate_external_url(std::string_view url);

}  // namespace plivor::shortcuts
