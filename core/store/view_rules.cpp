/*
 * Three separate decisions that share no state. Both version rules trim and parse their texts as
 * SemVer, and a text that does not parse never counts as newer or as met; the image rule judges
 * the parsed parts of the address.
 */
#include "core/store/view_rules.hpp"

#include "core/text/unicode.hpp"
#include "core/text/url/url.hpp"

namespace plivor::store {

std::optional<UpdateView> compute_update_view(std::string_view installed_version, std::string_view listed_version,
                                              std::string_view installed_content, std::string_view listed_content) {
  const auto installed = semver::SemVer::parse(text::trim_white_space(installed_version));
  const auto listed = semver::SemVer::parse(text::trim_white_space(listed_version));
  if (installed && listed && *listed > *installed) {
    return UpdateView{std::string(installed_version), std::string(listed_version), false};
  }
  // Also reached when a version does not parse, so two equal non-SemVer texts can still show
  // changed content. "1.0.0" against "1.0.0 " gives no update, as the untrimmed texts differ.
  if (installed_version == listed_version && installed_content != listed_content) {
    return UpdateView{std::string(installed_version), std::string(listed_version), true};
  }
  return std::nullopt;
}

bool min_version_satisfied(const semver::SemVer& app_version, const std::optional<std::string>& minimum) {
  if (!minimum) return true;
  const auto required = semver::SemVer::parse(text::trim_white_space(*minimum));
  return required && app_version >= *required;
}

bool is_github_image_url(std::string_view address) {
  const auto url = text::parse_url(address);
  if (!url || url->scheme != "https" || !url->username.empty() || !url->password.empty() || url->port) return false;
  if (!url->host || url->host->empty()) return false;
  std::string host = *url->host;
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (host == github_web_host || host == github_raw_host) return true;
  // The leading dot rejects a longer name that merely ends in the same letters; the size test asks
  // for something before the dot.
  const std::string suffix = "." + std::string(github_user_content_domain);
  return host.size() > suffix.size() && host.ends_with(suffix);
}

}  // namespace plivor::store
