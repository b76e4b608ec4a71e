// Website icons of pinned web pages: a run takes the pinned pages that have no cached icon, asks
// each site for its icon over HTTPS (the origin first, to learn where the site really lives, then
// at most four candidate addresses, redirects followed here and upgraded to https), and stores
// the first usable image in the icon cache folder under the pinned address's website key. A run
// that stored something tells the windows with "shortcuts-changed".
//
// Blocking (transfers and file work): run it on the blocking pool.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/http_util/http_client.hpp"
#include "core/config/sections.hpp"

namespace plivor::app::icons {

inline constexpr std::string_view icons_target = "plivor::icons";
inline constexpr std::uint64_t website_icon_limit = 524288;
inline constexpr std::size_t max_website_icon_redirects = 10;
inline constexpr std::chrono::seconds website_icon_chain_deadline{15};

// The event to every window; a failure is logged by the run.
using IconEventEmitter = std::function<std::expected<void, std::string>(std::string_view event)>;

// The `url` of every entry that is not a separator, in order, duplicates kept.
std::vector<std::string> website_icon_pages(const std::vector<config::ShortcutEntry>& pinned);

// The cached file's extension for the response's media type (before ";", trimmed, ASCII lower
// case, visible ASCII only); none for any type outside the table.
std::optional<std::string> website_icon_extension(const http_util::Headers& headers);

// The client of one run: 5 s to connect, 15 s a request, https only, no redirects of its own.
std::expected<http_util::Client, std::string> make_icon_client(const http_util::Seam& seam);

// A GET that follows at most 10 redirects by hand within 15 s; the first response that is not a
// followed redirect, whatever its status.
std::expected<http_util::Response, std::string> fetch_website_icon(http_util::Client& client, std::string_view address);

// The icon addresses of where the site's root really answers, then those of the pinned host.
std::vector<std::string> website_icon_candidates(http_util::Client& client, std::string_view address);

struct WebsiteIconRun {
  std::vector<std::string> stored;  // the file names written, in order
};

// One run over the pages; `seam` points the client at a stand-in (plivor-dev and tests only).
// A set `stopping` ends the run before its next request (program exit).
WebsiteIconRun run_website_icon_fetcher(const std::filesystem::path& folder, const std::vector<std::string>& pages,
                                        const IconEventEmitter& emit, const http_util::Seam& seam = {},
                                        const std::atomic<bool>* stopping = nullptr);

}  // namespace plivor::app::icons
