// The window's half of the provider identity over one web view, for the host and its tests.
// Main thread.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <expected>
#include <string>

namespace plivor::app::host {

// Asks the page's extension to stamp the application origin as Referer where `provider_origin`
// would go, and waits at most `wait` for its confirmation, running the main loop meanwhile.
std::expected<void, std::string> install_provider_identity_on(WebKitWebView* view, const std::string& provider_origin,
                                                              std::chrono::milliseconds wait);
// Logs the first failure the extension reports from any page of the process.
void report_provider_identity_failures(WebKitWebView* view);

}  // namespace plivor::app::host
