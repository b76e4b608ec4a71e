// What the journal and recovery tests share: plugin receipts, a data folder with an old and a
// new version of plugin `x`, and a file size limit that makes the next write fail (the tests run
// as root, so no permission can be taken away).
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "core/files/temp_dir.hpp"
#include "core/store/installed_digest.hpp"
#include "core/store/journal.hpp"
#include "core/store/receipts.hpp"
#include "core/store/tests/store_fixture.hpp"

namespace plivor::store::testing {

inline PluginReceipt receipt_of(std::string version, std::string digest) {
  return {.repo_id = 7,
          .name_with_owner = "o/r",
          .path = "plugins/x",
          .version = std::move(version),
          .commit = "c0ffee",
          .tree_oid = "747abc3c651fc0dd12a37e5b5c47e0d02cd0dc4e",
          .installed_digest = std::move(digest),
          .installed_at = 1765000000000};
}

// Writes of more than one byte fail with EFBIG while it lives.
class FileSizeLimit {
 public:
  FileSizeLimit() {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = old_;
    tiny.rlim_cur = 1;
    ::setrlimit(RLIMIT_FSIZE, &tiny);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit old_ {};
  void (*previous_)(int) = nullptr;
};

// A data folder with two versions of plugin `x` to put in place, their digests and receipts.
class PluginVersions : public ::testing::Test {
 protected:
  void SetUp() override {
    put(version_dir("old") / "plivor.json", R"({"id": "x", "version": "1.0.0"})");
    put(version_dir("new") / "plivor.json", R"({"id": "x", "version": "2.0.0"})");
    put(version_dir("new") / "lib" / "added.py", "added\n");
    old_digest = digest_plugin_folder(version_dir("old")).value();
    new_digest = digest_plugin_folder(version_dir("new")).value();
    old_receipt = receipt_of("1.0.0", old_digest);
    new_receipt = receipt_of("2.0.0", new_digest);
  }

  const fs::path& data() const { return data_.path(); }
  fs::path version_dir(std::string_view which) const { return versions_.path() / which; }
  fs::path plugin_dir() const { return data() / "plugins" / "x"; }
  fs::path backup_dir() const { return data() / "store" / "backups" / "x"; }
  fs::path staging_dir() const { return data() / "store" / "staging"; }
  fs::path journal_path() const { return data() / "store" / "transaction.json"; }
  fs::path receipts_path() const { return data() / "store" / "installed.json"; }

  // A copy of a version at `to`.
  void place(std::string_view which, const fs::path& to) const {
    fs::create_directories(to.parent_path());
    fs::copy(version_dir(which), to, fs::copy_options::recursive);
  }
  // Which version `folder` holds: "old", "new", "" when absent, "?" otherwise.
  std::string version_at(const fs::path& folder) const {
    if (!fs::exists(folder)) return "";
    auto digest = digest_plugin_folder(folder);
    if (digest && *digest == old_digest) return "old";
    if (digest && *digest == new_digest) return "new";
    return "?";
  }
  void save_receipts(std::optional<PluginReceipt> x) const {
    Receipts receipts;
    receipts.schema = 1;
    receipts.plugins["other"] = receipt_of("9.9.9", "keep");
    if (x) receipts.plugins["x"] = *x;
    ASSERT_TRUE(write_store_receipts(data(), receipts));
  }

  files::TempDir data_{"plivor-journal-data"};
  files::TempDir versions_{"plivor-journal-versions"};
  std::string old_digest, new_digest;
  PluginReceipt old_receipt, new_receipt;
};

}  // namespace plivor::store::testing
