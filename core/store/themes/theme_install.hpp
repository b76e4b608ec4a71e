// A theme the Community Store lists, installed or updated as the drop-in theme file
// `themes/<name>.json` with its receipt, and previewed before that: the listed file is fetched
// and verified once (theme_download.hpp), checked as a theme document, and either imported
// through the ordinary theme import or laid over the default theme and the current
// configuration without writing anything. An install never changes which theme is active.
// Part of the store client's work; see store_client.hpp for its locks.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/json/record.hpp"
#include "core/store/client/store_client.hpp"
#include "core/store/store_error.hpp"
#include "core/theme_store/theme_list.hpp"

namespace plivor::store {

inline constexpr std::string_view themes_log_target = "plivor_core::store::themes";

struct ThemeInstallOutcome {
  std::string name;
  std::string version;
  bool active = false;  // the configuration names this theme
};

// Holds the install slot (tried) for its whole run and the receipts lock from after the
// download to its end; the file work runs where the client's file work runs.
boost::asio::awaitable<std::expected<ThemeInstallOutcome, StoreError>> install_listed_theme(StoreClientHandle client,
                                                                                           std::string name,
                                                                                           std::string expected_version);

// Takes no slot and no receipts lock and writes nothing; only the verified file stays cached.
boost::asio::awaitable<std::expected<themes::ThemePreview, StoreError>> store_theme_preview(StoreClientHandle client,
                                                                                           std::string name,
                                                                                           std::string expected_commit);

}  // namespace plivor::store

namespace plivor::json {

template <>
struct RecordOf<store::ThemeInstallOutcome> {
  static const Record<store::ThemeInstallOutcome>& record();
};

}  // namespace plivor::json
