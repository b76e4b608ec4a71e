// The rules the store view decides with: whether a listed version is an update of the installed
// one, whether this program meets an item's minimum version, and which image addresses the
// store shows (https on GitHub's hosts only). Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/semver/semver.hpp"
#include "core/store/view.hpp"

namespace plivor::store {

inline constexpr std::string_view github_web_host = "github.com";
inline constexpr std::string_view github_raw_host = "raw.githubusercontent.com";
inline constexpr std::string_view github_user_content_domain = "githubusercontent.com";

// A newer listed version (SemVer precedence of the trimmed texts), or the same untrimmed text
// with other content; none otherwise. The texts are answered as passed in.
std::optional<UpdateView> compute_update_view(std::string_view installed_version, std::string_view listed_version,
                                              std::string_view installed_content, std::string_view listed_content);

// No minimum is met; a minimum that is not SemVer once trimmed is not.
bool min_version_satisfied(const semver::SemVer& app_version, const std::optional<std::string>& minimum);

// An https address without user information or port on GitHub's web host, its raw-content host
// or a subdomain of its user-content domain.
bool is_github_image_url(std::string_view address);

}  // namespace plivor::store
