/*
 * Brings installed items into line with a listing's block list. enforce_block_list matches each
 * receipt by kind, id and version, switches plugins and the active theme through the client's
 * configuration, and gathers the receipt changes in two maps. Those changes are then merged into a
 * second read of the receipts and written once. Catalog times decide whether a recorded block may
 * be lifted, so the helpers first turn RFC 3339 text into comparable instants.
 */
#include "core/store/client/block_list.hpp"

#include <algorithm>
#include <expected>
#include <map>
#include <optional>

#include "core/config/config_paths.hpp"
#include "core/config/config_store.hpp"
#include "core/logging/log.hpp"
#include "core/store/catalog_cache.hpp"
#include "core/store/receipts.hpp"

namespace plivor::store {

namespace {

struct Instant {
  std::int64_t seconds = 0;  // since 1970, UTC
  std::string fraction;      // the digits after the point, trailing zeros removed
};

// Reads exactly n decimal digits starting at `at`. Text that is too short gives none, so a
// successful read also proves that those positions exist.
std::optional<int> digits(std::string_view s, std::size_t at, std::size_t n) {
  if (at + n > s.size()) return std::nullopt;
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// Counts days from 1970-01-01 in the Gregorian calendar. The year is taken to start in March,
// which puts the leap day at its end, and 400-year eras have 146097 days each. For 1970-01-01, y
// becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 is 0.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// "2025-01-02T03:04:05.5Z" or with an offset "+01:00"; none for anything else.
std::optional<Instant> read_rfc3339(std::string_view s) {
  const auto year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
  const auto hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
  // The digit checks must come first: once the seconds at 17 and 18 have been read, the text has
  // at least 19 characters and the separator lookups stay in range.
  if (!year || !month || !day || !hour || !minute || !second || s[4] != '-' || s[7] != '-' || s[13] != ':' ||
      s[16] != ':' || (s[10] != 'T' && s[10] != 't'))
    return std::nullopt;
  // Second 60 is let through for leap seconds and counts as the first second of the next minute.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60)
    return std::nullopt;
  std::size_t at = 19;
  Instant out;
  if (at < s.size() && s[at] == '.') {
    const std::size_t start = ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == start) return std::nullopt;
    // Kept as text, so any number of digits fits. ".50" becomes "5", and ".000" becomes empty, the
    // same as no fraction.
    out.fraction = std::string(s.substr(start, at - start));
    while (!out.fraction.empty() && out.fraction.back() == '0') out.fraction.pop_back();
  }
  std::int64_t offset = 0;
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    const auto oh = digits(s, at + 1, 2), om = digits(s, at + 4, 2);
    if (!oh || !om || s[at + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    // An offset of +01:00 means local time runs ahead of UTC, so it is subtracted below:
    // 03:04:05+01:00 becomes 02:04:05 UTC.
    offset = (s[at] == '+' ? 1 : -1) * (*oh * 3600 + *om * 60);
    at += 6;
  } else {
    return std::nullopt;
  }
  // Anything after the zone makes the whole text invalid.
  if (at != s.size()) return std::nullopt;
  out.seconds = days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * 86400 +
                *hour * 3600 + *minute * 60 + *second - offset;
  return out;
}

// What the enforcement changes in one receipt, applied to a fresh read before the write.
struct PluginChange {
  std::optional<BlockedState> blocked;
  bool deactivated_by_store = false;
};
struct ThemeChange {
  std::optional<BlockedState> blocked;
};

std::string blocked_ids(const Listing& listing) {
  std::string out;
  for (const auto& entry : listing.blocklist) {
    if (!out.empty()) out += ", ";
    out += entry.id;
  }
  return out;
}

// The catalog time is part of the comparison, so the same block in a listing with another time is
// recorded again with that time.
bool same_block(const std::optional<BlockedState>& a, const BlockedState& b) {
  return a && a->reason == b.reason && a->version == b.version && a->catalog_generated_at == b.catalog_generated_at;
}

// Passing false switches the plugin off and true switches it on. A missing configuration comes
// back as an error text for the caller to log.
std::expected<bool, std::string> switch_plugin(StoreClient& client, const std::string& id, bool active) {
  if (!client.config) return std::unexpected(std::string("the configuration is not loaded"));
  auto switched = client.config->set_plugin_deactivated(id, active);
  if (!switched) return std::unexpected(switched.error().message());
  return *switched;
}

}  // namespace

bool generated_before(std::string_view a, std::string_view b) {
  const auto ia = read_rfc3339(a), ib = read_rfc3339(b);
  // One unreadable time is enough to compare both as plain text.
  if (!ia || !ib) return a < b;
  if (ia->seconds != ib->seconds) return ia->seconds < ib->seconds;
  // Text order is numeric order here: "05" comes before "5", and "25" before "5".
  return ia->fraction < ib->fraction;  // digits of equal weight; a shorter one is a prefix
}

void switch_blocked_theme_to_default(StoreClient& client, std::string_view theme) {
  // Stays false both without a configuration and when the update fails, so either case ends in the
  // warning that asks for another theme.
  bool switched = false;
  if (client.config) {
    const auto outcome = client.config->update(
        [&](const config::PlivorConfig& current)
            -> std::expected<std::pair<config::PlivorConfig, bool>, config::ConfigPathError> {
          auto next = config::set_config_value(client.data_dir, current, "theme", "default");
          if (!next) return std::unexpected(std::move(next.error()));
          return std::pair{std::move(next->config), true};
        });
    switched = outcome.has_value();
  }
  if (switched) {
    logging::warn(refresh_log_target, "the active theme is blocked by the store; switched to default", {{"theme", theme}});
  } else {
    logging::warn(refresh_log_target,
                  "the active theme is blocked by the store but could not be switched; pick another theme in Settings › Design",
                  {{"theme", theme}});
  }
}

void enforce_block_list(StoreClient& client, const Listing& listing) {
  // Without receipts there is no telling what the store installed, so nothing is switched.
  auto read = read_store_receipts(client.data_dir);
  if (!read) {
    logging::error(refresh_log_target, "cannot apply the store's block list: the store receipts are unreadable",
                   {{"blocked", blocked_ids(listing)}, {"error", read.error()}});
    return;
  }
  const Receipts& receipts = *read;
  const config::PlivorConfig config = client.config ? client.config->current_config() : config::PlivorConfig::defaults();
  const auto& deactivated = config.plugins_deactivated;
  std::map<std::string, PluginChange> plugin_changes;
  std::map<std::string, ThemeChange> theme_changes;

  for (const auto& [id, receipt] : receipts.plugins) {
    // Starts from the recorded state, so a field this pass leaves alone is written back with the
    // value it had.
    PluginChange change{receipt.blocked, receipt.deactivated_by_store};
    bool changed = false;
    if (const BlockEntry* block = find_block(listing.blocklist, ItemKind::plugin, id, receipt.version)) {
      const BlockedState state{block->reason, block->version, listing.generated_at};
      if (!same_block(change.blocked, state)) {
        change.blocked = state;
        changed = true;
      }
      // A plugin that is already off keeps its deactivated_by_store flag. If the user had switched
      // it off, the flag stays false and lifting the block does not switch it on.
      const bool already_off = std::find(deactivated.begin(), deactivated.end(), id) != deactivated.end();
      if (!already_off) {
        auto off = switch_plugin(client, id, false);
        if (off) {
          change.deactivated_by_store = true;
          changed = true;
          logging::warn(refresh_log_target, "blocked by the Community Store; switched off, nothing deleted",
                        {{"plugin", id}, {"version", receipt.version}, {"reason", block->reason}});
        } else {
          logging::error(refresh_log_target,
                         "the store blocked this plugin but it could not be switched off; switch it off in Settings › Plugins",
                         {{"plugin", id}, {"error", off.error()}});
        }
      }
    } else {
      // Only a listing newer than the one that recorded the block can lift it. A block recorded at
      // 2025-01-02T00:00:00Z survives a listing of that same time that lacks it.
      if (change.blocked && generated_before(change.blocked->catalog_generated_at, listing.generated_at)) {
        change.blocked.reset();
        changed = true;
      }
      // A switch back on that failed earlier is tried again once the block is gone.
      if (!change.blocked && change.deactivated_by_store) {
        // The flag is cleared only on success; after a failure it stays set, which is what brings
        // a later pass back here.
        auto on = switch_plugin(client, id, true);
        if (on) {
          change.deactivated_by_store = false;
          changed = true;
          logging::info(refresh_log_target, "the store lifted its block; switched back on", {{"plugin", id}});
        } else {
          logging::warn(refresh_log_target, "block lifted but the plugin could not be switched back on",
                        {{"plugin", id}, {"error", on.error()}});
        }
      }
    }
    if (changed) plugin_changes.emplace(id, std::move(change));
  }

  for (const auto& [name, receipt] : receipts.themes) {
    ThemeChange change{receipt.blocked};
    bool changed = false;
    if (const BlockEntry* block = find_block(listing.blocklist, ItemKind::theme, name, receipt.version)) {
      const BlockedState state{block->reason, block->version, listing.generated_at};
      if (!same_block(change.blocked, state)) {
        change.blocked = state;
        changed = true;
        logging::warn(refresh_log_target, "blocked by the Community Store", {{"theme", name}, {"reason", block->reason}});
      }
      // Read anew for each blocked theme, so the comparison uses the theme active now and not the
      // snapshot taken before the plugins were switched.
      const config::PlivorConfig now = client.config ? client.config->current_config() : config::PlivorConfig::defaults();
      if (now.theme == name) switch_blocked_theme_to_default(client, name);
    } else if (change.blocked && generated_before(change.blocked->catalog_generated_at, listing.generated_at)) {
      change.blocked.reset();
      changed = true;
    }
    if (changed) theme_changes.emplace(name, std::move(change));
  }

  // With nothing changed, the receipts file is neither locked nor rewritten.
  if (plugin_changes.empty() && theme_changes.empty()) return;
  // The changes go onto a fresh read, so a receipt written meanwhile by a removal is kept.
  const auto lock = lock_receipts_file();
  auto fresh = read_store_receipts(client.data_dir);
  if (!fresh) {
    logging::warn(refresh_log_target, "could not persist block state in store/installed.json", {{"error", fresh.error()}});
    return;
  }
  for (auto& [id, change] : plugin_changes) {
    // A receipt that has gone since the first read is skipped, not recreated. For the others only
    // the block fields are replaced, so the rest of the fresh receipt stands.
    if (auto r = fresh->plugins.find(id); r != fresh->plugins.end()) {
      r->second.blocked = std::move(change.blocked);
      r->second.deactivated_by_store = change.deactivated_by_store;
    }
  }
  for (auto& [name, change] : theme_changes) {
    if (auto r = fresh->themes.find(name); r != fresh->themes.end()) r->second.blocked = std::move(change.blocked);
  }
  if (auto written = write_store_receipts(client.data_dir, *fresh); !written) {
    logging::warn(refresh_log_target, "could not persist block state in store/installed.json", {{"error", written.error()}});
  }
}

}  // namespace plivor::store
