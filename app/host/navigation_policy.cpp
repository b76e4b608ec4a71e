/*
 * Judges a URL by its scheme and authority, taken apart by one splitter that the predicates share.
 * judge_navigation combines those predicates with the kind of navigation into a verdict, and what
 * no rule admits is refused. Nothing is stored between calls: the frame origin, the referer and
 * whether a page is expected come in with each call.
 */
#include "app/host/navigation_policy.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace plivor::app::host {

namespace {

// The authority points into the URL given to split, so it must not outlive that text; the scheme
// is a lowered copy.
struct Parts {
  std::string scheme;
  std::string_view authority;
};

Parts split(std::string_view url) {
  Parts p;
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return p;
  p.scheme.assign(url.substr(0, colon));
  std::transform(p.scheme.begin(), p.scheme.end(), p.scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return p;
  rest.remove_prefix(2);
  p.authority = rest.substr(0, rest.find_first_of("/?#"));
  return p;
}

bool is_web_url(std::string_view url) {
  const Parts p = split(url);
  return (p.scheme == "http" || p.scheme == "https") && !p.authority.empty();
}

}  // namespace

bool is_app_origin_url(std::string_view url) {
  const Parts p = split(url);
  // The whole authority is compared, so a port or user part, as in "localhost:8080", fails.
  return p.scheme == app_scheme && p.authority == "localhost";
}

bool is_loopback_frame_url(std::string_view url) {
  const Parts p = split(url);
  if (p.scheme != "http") return false;
  std::string_view host = p.authority;
  if (!host.starts_with("127.0.0.1")) return false;
  host.remove_prefix(9);
  if (host.empty()) return true;
  if (host.front() != ':') return false;
  host.remove_prefix(1);
  return std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool is_frame_origin_url(std::string_view url, std::string_view frame_origin) {
  if (frame_origin.empty() || !is_loopback_frame_url(url)) return false;
  return split(url).authority == split(frame_origin).authority;
}

bool is_provider_frame(std::string_view url, std::string_view referer, std::string_view frame_origin) {
  if (frame_origin.empty() || referer.empty()) return false;
  const Parts p = split(url);
  if (p.scheme != "https" || p.authority.empty()) return false;
  return referer == frame_origin || referer == provider_identity_origin;
}

Verdict judge_navigation(Navigation kind, std::string_view url, std::string_view frame_origin, bool page_expected,
                         std::string_view referer) {
  const bool framed = is_frame_origin_url(url, frame_origin) || is_provider_frame(url, referer, frame_origin);
  switch (kind) {
    // A link to a player's https page opens in the browser whatever its referer, as `framed` is
    // not consulted here.
    case Navigation::link:
      if (is_app_origin_url(url) || is_frame_origin_url(url, frame_origin)) return Verdict::allow;
      return is_web_url(url) ? Verdict::open_in_browser : Verdict::refuse;
    case Navigation::other:
      // srcdoc and about:blank frames would share the page's origin and reach its globals.
      return is_app_origin_url(url) || framed ? Verdict::allow : Verdict::refuse;
    case Navigation::new_window:
      return is_web_url(url) ? Verdict::open_in_browser : Verdict::refuse;
    case Navigation::page:
      return page_expected && is_app_origin_url(url) ? Verdict::allow : Verdict::refuse;
    case Navigation::frame:
      return framed ? Verdict::allow : Verdict::refuse;
  }
  return Verdict::refuse;
}

}  // namespace plivor::app::host
