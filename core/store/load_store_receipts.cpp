/*
 * Reads the receipts file in one pass from text to JSON to typed receipts, checking the type of
 * each member it uses. The two readers hand the first failure up as text, and load_store_receipts
 * turns it into one warning and an empty result, so its caller never sees an error. It only reads
 * and takes no lock.
 */
#include "core/store/load_store_receipts.hpp"

#include <expected>

#include "core/config/config_store.hpp"
#include "core/files/read_file.hpp"
#include "core/json/reader.hpp"
#include "core/logging/log.hpp"
#include "core/store/receipts.hpp"

namespace plivor::store {

namespace {

using nlohmann::json;

std::expected<PluginReceipt, std::string> read_plugin_receipt(const std::string& id, const json& value) {
  const std::string where = " in the receipt of `" + id + "`";
  if (!value.is_object()) return std::unexpected("invalid type: expected a receipt object" + where);
  PluginReceipt out;
  const auto digest = value.find("installedDigest");
  if (digest == value.end()) return std::unexpected("missing field `installedDigest`" + where);
  if (!digest->is_string()) return std::unexpected("invalid type: `installedDigest` is not a string" + where);
  out.installed_digest = digest->get<std::string>();
  // An absent `blocked` and a null one both mean not blocked. An object must carry a string
  // `reason`, or the receipt is invalid.
  if (const auto blocked = value.find("blocked"); blocked != value.end() && !blocked->is_null()) {
    if (!blocked->is_object()) return std::unexpected("invalid type: `blocked` is not an object" + where);
    const auto reason = blocked->find("reason");
    if (reason == blocked->end()) return std::unexpected("missing field `reason`" + where);
    if (!reason->is_string()) return std::unexpected("invalid type: `reason` is not a string" + where);
    out.blocked = BlockedState{reason->get<std::string>()};
  }
  return out;
}

std::expected<Receipts, std::string> read_receipts(const std::string& text) {
  auto parsed = plivor::json::parse(text);
  if (!parsed) return std::unexpected(parsed.error().to_string());
  if (!parsed->is_object()) return std::unexpected(std::string("invalid type: expected the receipts object"));
  Receipts out;
  const auto plugins = parsed->find("plugins");
  // An object without `plugins` is valid and holds no receipts, so no warning follows.
  if (plugins == parsed->end()) return out;
  if (!plugins->is_object()) return std::unexpected(std::string("invalid type: `plugins` is not an object"));
  for (const auto& [id, value] : plugins->items()) {
    auto receipt = read_plugin_receipt(id, value);
    // One invalid receipt discards the whole file: with three entries and a bad second one, the
    // result is an error and not the other two.
    if (!receipt) return std::unexpected(receipt.error());
    out.plugins.emplace(id, std::move(*receipt));
  }
  return out;
}

}  // namespace

Receipts load_store_receipts(const std::filesystem::path& data_dir) {
  const auto path = config::store_receipts_path(data_dir);
  auto text = files::read_file(path, max_receipts_file_bytes);
  // Starts as an error because a default-made `expected` would hold a value. Each path that
  // reaches the test below has assigned it first.
  std::expected<Receipts, std::string> receipts = std::unexpected(std::string());
  if (!text) {
    // Returns before the warning, since having no file is the normal state before any receipt is
    // saved.
    if (text.error().missing()) return {};
    receipts = std::unexpected(text.error().message());
  } else {
    receipts = read_receipts(*text);
  }
  if (receipts) return std::move(*receipts);
  logging::warn(receipts_log_target,
                "ignoring unreadable store receipts; installed community plugins count as the user's own until reinstalled",
                {{"path", path}, {"error", receipts.error()}});
  return {};
}

}  // namespace plivor::store
