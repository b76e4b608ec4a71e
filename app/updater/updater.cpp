/*
 * Fetches a release feed and then a package over https, and hands the package out only once its
 * signature and the version named in it are both accepted. Updater::build validates the settings
 * once; check turns the feed into a Release if it is newer than the running version, and download
 * takes that Release for its URL, signature and version text. Each transfer makes its own client
 * through make_client, and failures come back as text in std::expected.
 */
#include "app/updater/updater.hpp"

#include <sodium.h>

#include <algorithm>
#include <chrono>

#include "app/http_util/http_client.hpp"
#include "app/http_util/http_util.hpp"
#include "core/text/url/url.hpp"

namespace plivor::app::updater {

namespace {

constexpr std::size_t max_redirects = 5;

// Redirects stay on https (the client refuses every other scheme anyway).
bool follow_https(const boost::urls::url_view& target, std::size_t requested) {
  return requested <= max_redirects && target.scheme() == "https";
}

std::expected<http_util::Client, std::string> make_client(const UpdaterConfig& config, const std::string& agent,
                                                          std::chrono::milliseconds timeout) {
  http_util::ClientOptions options;
  options.user_agent = agent;
  options.request_timeout = timeout;
  options.redirect_policy = follow_https;
  options.seam.ca_file = config.ca_file;
  auto client = http_util::Client::create(std::move(options));
  if (!client) return std::unexpected(client.error().text());
  return std::move(*client);
}

// The version a release signature was made for: its trusted comment, which the global signature
// covers, holds "file:plivor-<version>" among its tab- or space-separated fields. Without this
// a feed could offer any version number for an older package the same key once signed.
bool comment_names_version(std::string_view comment, std::string_view version) {
  const std::string wanted = "file:plivor-" + std::string(version);
  for (std::size_t at = 0; at <= comment.size();) {
    const std::size_t end = std::min(comment.find_first_of(" \t", at), comment.size());
    if (comment.substr(at, end - at) == wanted) return true;
    at = end + 1;
  }
  return false;
}

std::string status_error(std::string_view what, unsigned status) {
  return std::string(what) + " request failed with status: " + http_util::status_text(status);
}

}  // namespace

std::expected<minisign::PublicKey, std::string> decode_update_key(std::string_view text) {
  // The context's form: the base64 text of the whole key file.
  std::string decoded(text.size(), '\0');
  std::size_t length = 0;
  std::string_view key_text = text;
  // A key file's text holds spaces and so fails to decode, and a bare key line decodes to bytes
  // without the comment heading; both then go on unchanged. Only base64 of a whole file takes the
  // branch that swaps in the decoded text.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(), text.data(), text.size(),
                        nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) == 0) {
    decoded.resize(length);
    if (decoded.starts_with("untrusted comment:")) key_text = decoded;
  }
  auto key = minisign::decode_public_key(key_text);
  if (!key) return std::unexpected("the update signing key is malformed: " + std::string(minisign::message(key.error())));
  return *key;
}

std::expected<Updater, std::string> Updater::build(UpdaterConfig config) {
  // This check comes first, as front() below and endpoint() later need an entry.
  if (config.endpoints.size() != 1)
    return std::unexpected(std::string("the updater needs exactly one endpoint"));
  const std::string& endpoint = config.endpoints.front();
  const auto url = text::parse_url(endpoint);
  if (!url) return std::unexpected("the update endpoint `" + endpoint + "` is not a URL: " + url.error());
  if (url->scheme != "https")
    return std::unexpected("the update endpoint `" + endpoint + "` is refused: insecure transport is not allowed, use https");
  auto key = decode_update_key(config.pubkey);
  if (!key) return std::unexpected(key.error());
  auto current = semver::SemVer::parse(config.current_version);
  if (!current)
    return std::unexpected("the running version `" + config.current_version + "` is not a semantic version: " +
                           current.error());
  return Updater(std::move(config), *key, std::move(*current));
}

std::expected<std::optional<Release>, std::string> Updater::check() const {
  auto client = make_client(config_, user_agent_, std::chrono::seconds(30));
  if (!client) return std::unexpected(client.error());
  auto response = client->get(endpoint(), {{"Accept", "application/json"}});
  if (!response) return std::unexpected(std::string(feed_unreached) + endpoint() + ": " + response.error());
  if (response->status() < 200 || response->status() > 299) return std::unexpected(status_error("Release feed", response->status()));
  auto body = http_util::read_body_limited(std::move(*response), max_feed_bytes, "the release feed");
  if (!body) return std::unexpected(body.error().text());
  auto release = parse_release_document(*body, config_.platform);
  if (!release) return std::unexpected(release.error());
  // Equal or older versions give a present result holding no release, so callers must test the
  // expected and then the optional before using it.
  if (!(release->version > current_)) return std::optional<Release>();
  return std::optional<Release>(std::move(*release));
}

std::expected<std::string, std::string> Updater::download(const Release& release, const Progress& progress) const {
  auto client = make_client(config_, user_agent_, std::chrono::minutes(30));
  if (!client) return std::unexpected(client.error());
  auto response = client->get(release.url, {{"Accept", "application/octet-stream"}});
  if (!response) return std::unexpected("cannot download the update " + release.url + ": " + response.error());
  if (response->status() < 200 || response->status() > 299)
    return std::unexpected("Download request failed with status: " + http_util::status_text(response->status()));
  const std::optional<std::uint64_t> total = response->content_length();
  // Spares the transfer when the announced length is already too large; the count in the callback
  // covers servers that announce none.
  if (total && *total > max_package_bytes) return std::unexpected(std::string("the update package exceeds the size limit"));
  std::string package;
  bool over = false;
  auto read = response->read_body([&](std::string_view chunk) {
    // The subtraction cannot wrap, because package never passes the limit: with 100 bytes of room
    // left a chunk of 101 stops the read, one of 100 is kept.
    if (chunk.size() > max_package_bytes - package.size()) {
      over = true;
      return false;
    }
    package.append(chunk);
    if (progress) progress(chunk.size(), total);
    return true;
  });
  // Tested before read, so a stop made by the callback is reported as the size limit whatever
  // read_body returns for it.
  if (over) return std::unexpected(std::string("the update package exceeds the size limit"));
  if (!read) return std::unexpected("cannot download the update " + release.url + ": " + read.error());
  if (total && package.size() != *total)
    return std::unexpected("the update download ended after " + std::to_string(package.size()) + " of " +
                           std::to_string(*total) + " bytes");
  const std::string rejected = "the update package's signature is rejected: ";
  // Verification needs the complete bytes, so progress may have reached the full total for a
  // package that is still refused here. The trusted comment is looked at only after the signature
  // holds, and its version must match the feed's text character for character.
  if (auto verified = minisign::verify(package, release.signature, key_, minisign::Legacy::refuse); !verified)
    return std::unexpected(rejected + std::string(minisign::message(verified.error())));
  const auto signature = minisign::decode_signature(release.signature);
  if (!signature || !comment_names_version(signature->trusted_comment, release.version_text))
    return std::unexpected(rejected + "its trusted comment does not name the offered version as file:plivor-" +
                           release.version_text);
  return package;
}

}  // namespace plivor::app::updater
