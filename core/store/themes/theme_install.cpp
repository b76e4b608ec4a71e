/*
 * Carries a listed theme along one of two paths: the install writes a theme file and its receipt,
 * the preview builds a result in memory. Both start from a copy of the entry taken by
 * find_listed_theme, so later steps do not depend on the live listing, and both get their bytes
 * from download_listed_theme. The install goes through slot, refresh, version comparison,
 * installability check, download, receipts lock and import in that order, and the first step that
 * fails ends it with its error.
 */
#include "core/store/themes/theme_install.hpp"
#include "core/text/quote.hpp"

#include <mutex>
#include <optional>
#include <system_error>

#include "core/config/config_store.hpp"
#include "core/files/read_file.hpp"
#include "core/fonts/font_slots.hpp"
#include "core/logging/log.hpp"
#include "core/store/archive_proof.hpp"
#include "core/store/client/install_checks.hpp"
#include "core/store/receipts.hpp"
#include "core/store/themes/theme_download.hpp"
#include "core/text/utf8.hpp"
#include "core/theme_store/strict_theme_document.hpp"
#include "core/theme_store/theme_file_digest.hpp"
#include "core/theme_store/theme_file_store.hpp"
#include "core/themes/dropin_themes.hpp"
#include "core/themes/theme_document.hpp"

namespace plivor::store {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

StoreError with_id(StoreError::Kind kind, const std::string& id) {
  StoreError e = StoreError::of(kind);
  e.id = id;
  return e;
}

StoreError contract(const std::string& id, std::string detail) {
  StoreError e = with_id(StoreError::Kind::Contract, id);
  e.detail = std::move(detail);
  return e;
}

// The name later becomes part of file paths, so only lowercase ASCII letters, digits and hyphens
// pass: "dark-2" is accepted, while "Dark_2", "../x" and an empty name are refused.
bool is_store_id(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

// Owns copies of everything, so it stays usable after the state mutex is released and while a
// coroutine is suspended.
struct ListedTheme {
  ThemeEntry entry;
  std::optional<std::string> block_reason;
};

// The listed theme, cloned under the state mutex, and the reason of a block that applies to it.
std::expected<ListedTheme, StoreError> find_listed_theme(StoreClient& client, const std::string& name) {
  // Held for the whole search, because the listing and its items are read by reference until the
  // copy is made.
  std::lock_guard lock(client.state_mutex);
  const auto& listing = client.state.listing;
  if (!listing) return std::unexpected(StoreError::of(StoreError::Kind::NoCatalog));
  for (const auto& item : listing->items) {
    const ThemeEntry* theme = item.theme();
    if (theme == nullptr || theme->meta.id != name) continue;
    ListedTheme out{*theme, std::nullopt};
    // A block is only reported here. The install hands it to check_theme_installable, while the
    // preview refuses it itself.
    if (auto reason = find_block_reason(listing->blocklist, ItemKind::theme, name, theme->meta.version))
      out.block_reason = std::string(*reason);
    return out;
  }
  return std::unexpected(with_id(StoreError::Kind::Unknown, name));
}

// Without a configuration store the defaults stand in, so the preview and the outcome's active
// flag still have something to work from.
config::PlivorConfig current_config(const StoreClient& client) {
  return client.config ? client.config->current_config() : config::PlivorConfig::defaults();
}

// Reads at most max_theme_file_bytes and reduces a failure to its error code, the form handed to
// theme_file_digest below.
std::expected<std::string, std::error_code> read_whole(const fs::path& path) {
  auto bytes = files::read_file(path, themes::max_theme_file_bytes);
  if (!bytes) return std::unexpected(bytes.error().error);
  return std::move(*bytes);
}

// Steps of the install that touch the disk, under the client's receipts lock: the receipts
// read, the staged file, the import and the receipt.
std::expected<void, StoreError> import_listed_theme(const fs::path& data_dir, const ThemeEntry& theme,
                                                    const std::string& bytes) {
  const std::string& name = theme.meta.id;
  const fs::path receipts_path = config::store_receipts_path(data_dir);
  constexpr std::string_view read_action = "read receipts before importing the theme; repair installed.json before retrying";
  {
    // This first read is only a test and its result is dropped: unreadable receipts stop the
    // import before a file is staged. The scope gives the file lock back before the import runs;
    // it is taken again for the update of the receipts.
    const auto lock = lock_receipts_file();
    if (auto receipts = read_store_receipts(data_dir); !receipts)
      return std::unexpected(StoreError::io(std::string(read_action), receipts_path, receipts.error()));
  }

  const fs::path staging = data_dir / "store" / "staging";
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) return std::unexpected(StoreError::io("create", staging, ec.message()));
  const fs::path staged = staging / (name + ".json");
  if (auto written = write_staged_file(staging, name + ".json", bytes, false); !written)
    return std::unexpected(StoreError::io("write", staged, written.error().source));

  // The import names the file from its file name; a listed name that the rule would change
  // must not land under another theme's name.
  const std::string imported_as = themes::derive_import_theme_name(name);
  // The staged copy is removed before this early return as well. An empty derived name is not
  // refused here and goes on to the import call.
  if (imported_as != name && !imported_as.empty()) {
    fs::remove(staged, ec);
    return std::unexpected(contract(name, "the theme file imported under the name " + text::quote_escaped(imported_as)));
  }
  auto imported = themes::import_theme_file(data_dir, staged, true);
  // Removed before the result is looked at, so success and failure both clean up. The error code
  // overload keeps a failed removal from throwing, and the code is not checked, so a leftover file
  // does not fail the install.
  fs::remove(staged, ec);
  if (!imported) return std::unexpected(StoreError::theme(imported.error().text()));

  const fs::path file = themes::theme_file_path(data_dir, name);
  // The digest is taken from the file as read back from disk, not from the downloaded bytes. The
  // receipt keeps it beside the listed digest.
  auto written_sha256 = themes::theme_read_back_error(file, themes::theme_file_digest(read_whole(file)));
  if (!written_sha256) return std::unexpected(std::move(written_sha256.error()));

  ThemeReceipt receipt{theme.meta.repo.id,  theme.meta.repo.name_with_owner, theme.meta.path,
                       theme.meta.version,  theme.source.commit,             theme.source.sha256,
                       *written_sha256,     themes::unix_time_ms(),          std::nullopt};
  // Read again under the file lock: a theme delete or a plugin removal in between changed the
  // file without the receipts lock, and its change must not be lost.
  const auto lock = lock_receipts_file();
  auto receipts = read_store_receipts(data_dir);
  if (!receipts) return std::unexpected(StoreError::io(std::string(read_action), receipts_path, receipts.error()));
  // An update replaces the theme's earlier receipt; the other receipts go back as they were just
  // read.
  receipts->themes.insert_or_assign(name, std::move(receipt));
  // The receipt is saved last, so it is written only for a theme file that was imported and read
  // back.
  if (auto saved = write_store_receipts(data_dir, *receipts); !saved)
    return std::unexpected(StoreError::io("write", receipts_path, saved.error()));
  return {};
}

}  // namespace

// The parameters are taken by value because the coroutine suspends several times, and references
// to a caller's objects could dangle by then.
asio::awaitable<std::expected<ThemeInstallOutcome, StoreError>> install_listed_theme(StoreClientHandle client,
                                                                                    std::string name,
                                                                                    std::string expected_version) {
  // A second install is turned away with Busy instead of waiting. The slot is tried first, so Busy
  // is reported even for a malformed name.
  auto slot = client->install_lock.try_lock();
  if (!slot) co_return std::unexpected(StoreError::of(StoreError::Kind::Busy));
  if (!is_store_id(name)) co_return std::unexpected(with_id(StoreError::Kind::InvalidId, name));
  // Each awaited call is made apart from its wait: g++ 12 destroys the arguments of an awaited
  // call twice.
  auto refreshing = refresh_before_install(client);
  auto fresh = co_await std::move(refreshing);
  if (!fresh) co_return std::unexpected(std::move(fresh.error()));
  // The lookup has to follow the refresh, or the version comparison below would judge an older
  // listing.
  auto listed = find_listed_theme(*client, name);
  if (!listed) co_return std::unexpected(std::move(listed.error()));
  const ThemeEntry& theme = listed->entry;
  // The caller names the version it decided on. If it asked for 1.2.0 and the refreshed listing
  // has 1.3.0, the install ends here with expected 1.2.0 and actual 1.3.0, before a download.
  if (theme.meta.version != expected_version) {
    StoreError e = with_id(StoreError::Kind::VersionChanged, name);
    e.expected = expected_version;
    e.actual = theme.meta.version;
    co_return std::unexpected(std::move(e));
  }
  // Capturing by reference works because these objects live in the coroutine frame, which waits
  // for the work to finish before it goes on.
  auto check = [&client, &theme, &listed] { return check_theme_installable(*client, theme, listed->block_reason); };
  auto checking = blocking_work(*client, std::move(check));
  auto installable = co_await std::move(checking);
  if (!installable) co_return std::unexpected(std::move(installable.error()));
  auto downloading = download_listed_theme(*client, theme);
  auto bytes = co_await std::move(downloading);
  if (!bytes) co_return std::unexpected(std::move(bytes.error()));

  // Waited for only after the download, so a slow transfer does not keep other users of the
  // receipts waiting.
  auto receipts_guard = co_await client->receipts_lock.lock();
  auto import = [&client, &theme, &bytes] { return import_listed_theme(client->data_dir, theme, *bytes); };
  auto importing = blocking_work(*client, std::move(import));
  auto imported = co_await std::move(importing);
  if (!imported) co_return std::unexpected(std::move(imported.error()));
  logging::info(themes_log_target, "installed a theme from the Community Store",
                {{"theme", name}, {"version", theme.meta.version}});
  // Sent only once the import has succeeded, so a failed install announces no change.
  broadcast_store_change(*client, StoreChangeReason::install);
  // Active is read from the configuration, not set by the install: updating the theme in use gives
  // true, adding another gives false.
  ThemeInstallOutcome out{name, theme.meta.version, current_config(*client).theme == name};
  receipts_guard.unlock();
  slot->unlock();
  co_return out;
}

// Works on the listing as it stands, without a refresh. The name is only compared with listed ids
// and put into errors, never into a path, so is_store_id is not applied.
asio::awaitable<std::expected<themes::ThemePreview, StoreError>> store_theme_preview(StoreClientHandle client,
                                                                                    std::string name,
                                                                                    std::string expected_commit) {
  auto listed = find_listed_theme(*client, name);
  if (!listed) co_return std::unexpected(std::move(listed.error()));
  const ThemeEntry& theme = listed->entry;
  // Tested before the commit, so a blocked theme reports Blocked even when its commit has changed
  // too.
  if (listed->block_reason) {
    StoreError e = with_id(StoreError::Kind::Blocked, name);
    e.version = theme.meta.version;
    e.reason = *listed->block_reason;
    co_return std::unexpected(std::move(e));
  }
  // The commit is compared rather than the version, because content can change while the version
  // stays the same.
  if (theme.source.commit != expected_commit) {
    StoreError e = with_id(StoreError::Kind::VersionChanged, name);
    e.expected = expected_commit;
    e.actual = theme.source.commit;
    co_return std::unexpected(std::move(e));
  }
  auto downloading = download_listed_theme(*client, theme);
  auto bytes = co_await std::move(downloading);
  if (!bytes) co_return std::unexpected(std::move(bytes.error()));
  if (!text::is_valid_utf8(*bytes)) co_return std::unexpected(contract(name, "theme is not UTF-8: " + text::utf8_error_text(*bytes)));
  auto document = themes::parse_theme_document_strict(*bytes);
  if (!document) co_return std::unexpected(StoreError::theme(themes::ThemeIoError::invalid_document(std::move(document.error())).text()));
  // Either part is enough: a document with settings but no tokens passes, and the default tokens
  // then stand alone.
  if (document->tokens.empty() && document->settings.empty()) co_return std::unexpected(contract(name, "not a theme document"));

  themes::TokenMap tokens = themes::default_bundled_theme();
  // The document is laid over the defaults token by token: one it names replaces the default or is
  // added, and one it leaves out keeps its default value.
  for (auto& [token, value] : document->tokens) tokens.insert_or_assign(token, value);
  // Runs after the merge so that it covers tokens from the defaults and from the document alike.
  fonts::canonicalize_font_tokens(tokens);
  co_return themes::preview_theme_settings(current_config(*client), std::move(tokens), document->settings);
}

}  // namespace plivor::store

namespace plivor::json {

using store::ThemeInstallOutcome;

// Built on the first call and shared from then on; initialization of a local static is
// thread-safe, and the returned reference stays valid.
const Record<ThemeInstallOutcome>& RecordOf<ThemeInstallOutcome>::record() {
  static const Record<ThemeInstallOutcome> r =
      Record<ThemeInstallOutcome>("ThemeInstallOutcome")
          .describe("What a theme install produced.")
          .required("name", &ThemeInstallOutcome::name)
          .required("version", &ThemeInstallOutcome::version)
          .required("active", &ThemeInstallOutcome::active, {.description = "The installed theme is the active one."});
  return r;
}

}  // namespace plivor::json
