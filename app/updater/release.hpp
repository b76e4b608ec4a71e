// The release feed as the updater reads it: one JSON document with `version`, `notes`,
// `pub_date` and the package location, per platform in `platforms` or directly as top-level
// `url` and `signature`. Pure; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/semver/semver.hpp"

namespace plivor::app::updater {

// The feed's key of this build's package: the program file for Linux on x86-64.
inline constexpr std::string_view linux_platform_key = "linux-x86_64";

struct Release {
  std::string version_text;  // as the feed writes it
  semver::SemVer version;
  std::string notes;
  std::string pub_date;
  std::string url;        // the package
  std::string signature;  // the text of the package's .minisig file
  nlohmann::json raw;     // the whole document
};

// The release for `platform`: its entry of `platforms` when there is one, else the top-level
// `url` and `signature`. The error says what is missing or malformed.
std::expected<Release, std::string> parse_release_document(std::string_view text, std::string_view platform);

// Progress as the download reports it: the first chunk, then at most one report per 256 KiB.
class ProgressGate {
 public:
  static constexpr std::uint64_t step = 262144;
  // Adds the chunk; true when this chunk is to be reported.
  bool add(std::uint64_t chunk);
  std::uint64_t received() const { return received_; }

 private:
  std::uint64_t received_ = 0;
  std::uint64_t reported_ = 0;
};

}  // namespace plivor::app::updater
