// The least of the install receipts that the settings plugin list reads: the `plugins` map of
// `store/installed.json`, each receipt's `installedDigest` and `blocked.reason`. Read
// leniently: a file that cannot be read or does not parse counts as no receipts. Any thread.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace plivor::store {

struct BlockedState {
  std::string reason;
};

struct PluginReceipt {
  std::string installed_digest;
  std::optional<BlockedState> blocked;
};

struct Receipts {
  std::map<std::string, PluginReceipt> plugins;  // by plugin id, in byte order
};

// A missing file gives empty receipts without a word; an unreadable or invalid one logs the warn
// line "ignoring unreadable store receipts; ..." with `path` and `error` and gives empty receipts.
Receipts load_store_receipts(const std::filesystem::path& data_dir);

}  // namespace plivor::store
