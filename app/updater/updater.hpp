// The updater facility: it reads the release feed from its one https endpoint, offers a release
// only when it is newer than the running version, downloads the package with progress and
// verifies its minisign signature against the update signing key. The installation is an
// Installer's (installer.hpp).
//
// Blocking: every call runs HTTP transfers; run it on the blocking pool. An Updater may be used
// from one thread at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/updater/release.hpp"
#include "core/minisign/minisign.hpp"
#include "core/semver/semver.hpp"

namespace plivor::app::updater {

// The download of a package larger than this is refused: it is held in memory whole.
inline constexpr std::uint64_t max_package_bytes = 1024ull * 1024 * 1024;
// The feed is a small document.
inline constexpr std::uint64_t max_feed_bytes = 1024 * 1024;
// How a check's error begins when the feed's server was not reached at all.
inline constexpr std::string_view feed_unreached = "cannot fetch the release feed ";

struct UpdaterConfig {
  std::vector<std::string> endpoints;   // exactly one, https
  // The update signing key: the application context's form (the base64 text of a minisign
  // public key file), or the key file's text, or its key line.
  std::string pubkey;
  std::string current_version;          // the running version's text
  std::string platform = std::string(linux_platform_key);
  std::string ca_file;                  // tests and plivor-dev only: trusted in place of the system's store
};

class Updater {
 public:
  // Refuses an endpoint list that is not exactly one URL, an endpoint that is not https, a key
  // that does not decode and a running version that is no semantic version.
  static std::expected<Updater, std::string> build(UpdaterConfig config);

  const std::string& endpoint() const { return config_.endpoints.front(); }
  const std::string& user_agent() const { return user_agent_; }

  // The release on offer when it is newer than the running version; none when it is not.
  std::expected<std::optional<Release>, std::string> check() const;

  // Called after every chunk with its length and the length the server announced.
  using Progress = std::function<void(std::uint64_t chunk, std::optional<std::uint64_t> total)>;
  // The release's package, downloaded with "Accept: application/octet-stream" and verified
  // against the signing key (prehashed and legacy signatures both). Verification runs only once
  // the whole package is there.
  std::expected<std::string, std::string> download(const Release& release, const Progress& progress) const;

 private:
  Updater(UpdaterConfig config, minisign::PublicKey key, semver::SemVer current)
      : config_(std::move(config)), key_(key), current_(std::move(current)),
        user_agent_("plivor/" + config_.current_version) {}

  UpdaterConfig config_;
  minisign::PublicKey key_;
  semver::SemVer current_;
  std::string user_agent_;
};

// The update signing key in any of the forms UpdaterConfig::pubkey names.
std::expected<minisign::PublicKey, std::string> decode_update_key(std::string_view text);

}  // namespace plivor::app::updater
