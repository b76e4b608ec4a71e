// Where a window's web view may go. The top-level page stays on the application origin; frames
// show only the pages of one loopback origin (the media embed server's) and the one https player
// each of its pages frames; web links leave for the browser. Pure; any thread.
#pragma once

#include <string_view>

namespace plivor::app::host {

// The application origin the pages are served from: exactly this, no port, no user.
inline constexpr std::string_view app_scheme = "plivor";
inline constexpr std::string_view app_origin = "plivor://localhost";
// The origin the provider identity gives a player's request in place of the embed server's.
inline constexpr std::string_view provider_identity_origin = "https://plivor.localhost/";

bool is_app_origin_url(std::string_view url);
// "http://127.0.0.1" at any port.
bool is_loopback_frame_url(std::string_view url);
// A loopback URL of exactly `frame_origin` ("http://127.0.0.1:<port>/"); none when it is empty.
bool is_frame_origin_url(std::string_view url, std::string_view frame_origin);
// The player an embed server's page frames: an https document whose request names that page as
// Referer, `frame_origin` itself before the request and the provider identity's origin after it.
// The page's referrer policy sends only its origin; no other page's request carries either.
bool is_provider_frame(std::string_view url, std::string_view referer, std::string_view frame_origin);

enum class Navigation {
  link,        // a link followed in some frame of the page
  other,       // any other navigation of some frame (script, form, reload, history)
  new_window,  // a request for a new window
  page,        // the response that becomes the top-level document
  frame,       // the response that becomes a frame's document
};

enum class Verdict { allow, refuse, open_in_browser };

// Navigations are judged before the request, when the frame is not known yet, and again at the
// response, when it is. Before the request only the application origin and `frame_origin` pass,
// so a page sends nothing to another loopback port. `page_expected` is false once the window's
// own page has loaded: another top-level document of the application origin would bring a fresh
// bridge, and nothing but the host loads one. `referer` is the request's Referer header, if any.
Verdict judge_navigation(Navigation kind, std::string_view url, std::string_view frame_origin, bool page_expected = true,
                         std::string_view referer = {});

}  // namespace plivor::app::host
