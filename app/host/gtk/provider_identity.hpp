// The window's half of the provider identity over one web view, for the host and its tests.
// Main thread.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <expected>
#include <functional>
#include <string>

namespace plivor::app::host {

using SetupDone = std::function<void(std::expected<void, std::string>)>;

// Asks the page's extension to stamp the application origin as Referer where `provider_origin`
// would go, once the page exists in its web process; `done` gets the outcome on the main thread,
// at most `wait` after the request went out. Nothing waits here: the web process starts after
// the window, and a wait would run the main loop inside the window's creation.
void install_provider_identity_on(WebKitWebView* view, const std::string& provider_origin, std::chrono::milliseconds wait,
                                  SetupDone done);
// Logs the first failure the extension reports from any page of the process.
void report_provider_identity_failures(WebKitWebView* view);

}  // namespace plivor::app::host
