// Where a window's web view may go. The top-level page stays on the application origin; frames
// show only loopback pages; web links leave for the browser. Pure; any thread.
#pragma once

#include <string_view>

namespace plivor::app::host {

// The application origin the pages are served from: exactly this, no port, no user.
inline constexpr std::string_view app_scheme = "plivor";
inline constexpr std::string_view app_origin = "plivor://localhost";

bool is_app_origin_url(std::string_view url);
// "http://127.0.0.1" at any port: the only pages a frame may show.
bool is_loopback_frame_url(std::string_view url);

enum class Navigation {
  link,        // a link followed in some frame of the page
  other,       // any other navigation of some frame (script, form, reload, history)
  new_window,  // a request for a new window
  page,        // the response that becomes the top-level document
  frame,       // the response that becomes a frame's document
};

enum class Verdict { allow, refuse, open_in_browser };

// Navigations are judged before the request, when the frame is not known yet, and again at the
// response, when it is.
Verdict judge_navigation(Navigation kind, std::string_view url);

}  // namespace plivor::app::host
