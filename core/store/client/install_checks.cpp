/*
 * Two gates stand before an install: a coroutine that refreshes the catalog and then asks whether
 * it ended up fresh, and a plain function that judges one listed theme against its name, the block
 * list's verdict, the disk and the store receipts. The first learns the outcome from the client's
 * shared state, since the refresh itself returns no error. The second only answers with an error
 * kind or success and leaves the installing to its caller.
 */
#include "core/store/client/install_checks.hpp"

#include <sys/stat.h>

#include <mutex>

#include "core/store/receipts.hpp"
#include "core/store/client/refresh.hpp"
#include "core/store/view_rules.hpp"
#include "core/themes/dropin_themes.hpp"
#include "core/themes/theme_document.hpp"

namespace plivor::store {

namespace {

}  // namespace

boost::asio::awaitable<std::expected<void, StoreError>> refresh_before_install(StoreClientHandle client) {
  (void)co_await refresh_catalog(client);
  std::lock_guard lock(client->state_mutex);
  if (client->state.catalog_state == CatalogState::fresh) co_return std::expected<void, StoreError>{};
  co_return std::unexpected(StoreError::store_unreachable(client->state.last_error.value_or("no catalog")));
}

std::expected<void, StoreError> check_theme_installable(const StoreClient& client, const ThemeEntry& theme,
                                                        const std::optional<std::string>& block_reason) {
  const std::string& name = theme.meta.id;
  if (themes::is_bundled_theme_name(name)) {
    StoreError e = StoreError::of(StoreError::Kind::BundledTheme);
    e.name = name;
    return std::unexpected(std::move(e));
  }
  if (block_reason) {
    StoreError e = StoreError::of(StoreError::Kind::Blocked, name);
    e.version = theme.meta.version;
    e.reason = *block_reason;
    return std::unexpected(std::move(e));
  }
  // A listed name becomes a file name only once it has passed the theme name rule.
  if (!themes::is_loadable_theme_name(name)) return std::unexpected(StoreError::of(StoreError::Kind::InvalidId, name));
  const std::filesystem::path file = client.data_dir / "themes" / (name + ".json");
  struct stat st {};
  // Without a file the receipts are not consulted, so a leftover receipt does not stop a deleted
  // theme from being installed again.
  if (::stat(file.c_str(), &st) != 0) return {};
  const Receipts receipts = load_store_receipts(client.data_dir);
  const auto receipt = receipts.themes.find(name);
  if (receipt == receipts.themes.end()) {
    StoreError e = StoreError::of(StoreError::Kind::LocalTheme);
    e.name = name;
    e.path = file;
    return std::unexpected(std::move(e));
  }
  // The version and the source digest from the receipt are set against the listed pair; an empty
  // result means the listing offers nothing newer to install.
  if (!compute_update_view(receipt->second.version, theme.meta.version, receipt->second.source_sha256, theme.source.sha256))
    return std::unexpected(StoreError::of(StoreError::Kind::NoUpdate, name));
  return {};
}

}  // namespace plivor::store
