// Downloading one Google Fonts family into its cache folder: one stylesheet request to the CSS2
// endpoint, one request per WOFF2 file it names, the manifest written last. A folder that proves
// intact is reused without any network access.
//
// Blocking (transfers, file work and hashing): run it on the blocking pool. Not safe to run
// twice at once for one family; the font commands serialise every call.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <boost/url/url_view.hpp>

#include "app/fonts/google_font_cache.hpp"
#include "app/http_util/http_client.hpp"
#include "core/fonts/google_fonts_catalog.hpp"

namespace plivor::app::fonts {

inline constexpr std::uint64_t max_stylesheet_bytes = 1'048'576;
inline constexpr std::uint64_t max_family_download_bytes = 100'663'296;
inline constexpr std::string_view google_fonts_user_agent =
    "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120 Safari/537.36";

// The family's faces from its folder under `cache_root`, downloaded first unless the folder is
// intact. `seam` points the client at a stand-in (plivor-dev and tests only).
std::expected<GoogleFontFaces, ErrorChain> provision_google_font(const std::filesystem::path& cache_root,
                                                                 const plivor::fonts::GoogleFont& font,
                                                                 const http_util::Seam& seam = {});

// The CSS2 `family` value: "Inter:ital,wght@0,400;0,500;0,600;0,700;1,400".
std::string css2_family_spec(const plivor::fonts::GoogleFont& font);

// application/x-www-form-urlencoded: letters, digits and *-._ stay, space is '+', every other
// byte %XX.
std::string form_encode(std::string_view text);

// Follows a redirect only to one of the two Google hosts, over https on port 443 without
// credentials, and only while at most two addresses were requested.
bool google_font_redirect_policy(const boost::urls::url_view& target, std::size_t requested);

}  // namespace plivor::app::fonts
