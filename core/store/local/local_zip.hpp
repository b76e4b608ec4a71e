// A plugin ZIP the user picked on disk: read once through the bounded reader, unpacked into the
// fixed staging folder `store/staging/.local-import`, its manifest and entry script checked, and
// then judged against this system, the store's block list and what is installed under its id.
// The staged package owns the staging folder and removes it when it goes. The install slot
// keeps the one staging folder to one user at a time.
//
// Threads: inspect_plugin_zip_blocking, check_local_plugin_compat and clean_local_staging block
// on the disk (any thread); the coroutines run the blocking parts where the client's file work
// runs.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/json/record.hpp"
#include "core/plugins/manifest/manifest.hpp"
#include "core/store/client/store_client.hpp"
#include "core/store/store_error.hpp"

namespace plivor::store {

inline constexpr std::string_view local_log_target = "plivor_core::store::local";

// An archive of exactly this size is accepted; one byte more is not.
inline constexpr std::uint64_t max_local_zip_bytes = 52'428'800;

inline constexpr std::string_view local_zip_changed_text =
    "The ZIP or installed plugin changed since confirmation; select the ZIP again";

// `store/staging/.local-import` in the data folder.
std::filesystem::path local_staging_dir(const std::filesystem::path& data_dir);

// Removes the folder with everything in it (links inside are removed, not followed). A folder
// that is not there is fine; any other failure is logged at warn. Never fails.
void clean_local_staging(const std::filesystem::path& folder);

// Whether a piece of the text, cut at every "/" and every backslash, is exactly "..".
bool has_parent_component(std::string_view path);

// An unpacked local package; removes its staging folder when it goes (also when moved into
// another, only the last owner does).
class StagedLocalPlugin {
 public:
  StagedLocalPlugin(std::filesystem::path folder, plugins::PluginManifest manifest, std::string archive_sha256)
      : folder_(std::move(folder)), manifest_(std::move(manifest)), archive_sha256_(std::move(archive_sha256)) {}
  StagedLocalPlugin(StagedLocalPlugin&& other) noexcept;
  StagedLocalPlugin& operator=(StagedLocalPlugin&&) = delete;
  StagedLocalPlugin(const StagedLocalPlugin&) = delete;
  ~StagedLocalPlugin();

  const std::filesystem::path& folder() const { return folder_; }
  const plugins::PluginManifest& manifest() const { return manifest_; }
  const std::string& archive_sha256() const { return archive_sha256_; }

 private:
  std::filesystem::path folder_;  // empty once moved from
  plugins::PluginManifest manifest_;
  std::string archive_sha256_;
};

// What the user is asked to confirm, and what the install compares again.
struct LocalZipInspection {
  std::string id;
  std::string name;
  std::string version;
  std::string archive_sha256;
  std::optional<std::string> previous_digest;   // the installed folder's digest
  std::optional<std::string> previous_version;  // the installed manifest's version
  bool community = false;                       // the installed copy has a store receipt
};

// Reads the ZIP at `zip` once (a regular file, links followed, at most 50 MiB), clears and fills
// the staging folder, and checks the manifest and its entry script. Every failure after the
// staging folder was cleared removes it again.
std::expected<StagedLocalPlugin, StoreError> inspect_plugin_zip_blocking(const std::filesystem::path& data_dir,
                                                                        const std::filesystem::path& zip);

// Refused while a store recovery is pending; otherwise the inspection where the client's file
// work runs.
boost::asio::awaitable<std::expected<StagedLocalPlugin, StoreError>> prepare_local_install(StoreClientHandle client,
                                                                                          std::filesystem::path zip);

// The shipped ids, the manifest's `store` requirements, the block list, the destination
// `plugins/<id>` and the receipts; writes nothing.
std::expected<LocalZipInspection, StoreError> check_local_plugin_compat(StoreClient& client,
                                                                        const StagedLocalPlugin& staged);

// The inspection the settings window asks for: the install slot (tried), the preparation and
// the checks; the staging folder is gone again when it answers.
boost::asio::awaitable<std::expected<LocalZipInspection, StoreError>> inspect_local_plugin_zip(StoreClientHandle client,
                                                                                              std::filesystem::path zip);

}  // namespace plivor::store

namespace plivor::json {

template <>
struct RecordOf<store::LocalZipInspection> {
  static const Record<store::LocalZipInspection>& record();
};

}  // namespace plivor::json
