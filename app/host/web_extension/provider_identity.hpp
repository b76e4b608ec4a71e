// The web engine's side of the provider identity (see provider_identity.cpp).
#pragma once

#include <webkit2/webkit-web-extension.h>

namespace plivor::app::host::web_extension {

// Answers each new page's set-up request and stamps its provider requests from then on.
void watch_provider_identity(WebKitWebExtension* extension);

}  // namespace plivor::app::host::web_extension
