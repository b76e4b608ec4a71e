/*
 * Tests how the plugin list is joined from two steps. The first gathers store facts by plugin id
 * from a snapshot, the base ids, the receipts and the store overview; the second merges those
 * facts into a JSON entry per plugin. The second step may be given a later snapshot than the
 * first, so it also has to cope with a plugin that has no facts.
 */
#include "app/commands/plugin_list.hpp"

#include <gtest/gtest.h>

#include "core/json/reader.hpp"

namespace plivor::app::commands {
namespace {

using plugins::PluginSnapshot;
using plugins::PluginStatus;

// The id is copied into the snapshot before it is moved into the manifest. The name is then built
// from m.id, because the parameter no longer holds a dependable value after the move.
PluginSnapshot registered(std::string id, std::string version) {
  PluginSnapshot s;
  s.id = id;
  plugins::PluginManifest m;
  m.id = std::move(id);
  m.name = "Name of " + m.id;
  m.version = std::move(version);
  s.manifest = std::move(m);
  s.status = PluginStatus::running;
  return s;
}

// Without `to` the entry is listed but carries no update, which differs from not being listed.
store::StoreEntry listed(std::string id, std::optional<std::string> to, store::ItemKind kind = store::ItemKind::plugin) {
  store::StoreEntry e;
  e.kind = kind;
  e.id = std::move(id);
  if (to) e.update = store::UpdateView{"1.0.0", *to, true};
  return e;
}

TEST(PluginList, JoinsEachPluginWithItsStoreFacts) {
  std::vector<PluginSnapshot> snapshot = {registered("base", "1.0.0"), registered("community", "2.0.0"),
                                          registered("user", "3.0.0")};
  // It has no manifest, so its name and version must come out as null, while the error text is
  // kept.
  PluginSnapshot known;  // known only by its status
  known.id = "zz-failed";
  known.status = PluginStatus::failed;
  known.error = "manifest is invalid";
  snapshot.push_back(known);

  store::Receipts receipts;
  const auto receipt = [](std::string digest, std::string reason) {
    store::PluginReceipt r;
    r.installed_digest = std::move(digest);
    r.blocked = store::BlockedState{.reason = std::move(reason), .version = std::nullopt, .catalog_generated_at = {}};
    return r;
  };
  // "base" has a receipt too, yet its origin stays "base": the base ids take precedence over
  // receipts. A receipt without that gives "community", and neither gives "user".
  receipts.plugins["base"] = receipt("d1", "broken");
  receipts.plugins["community"] = receipt("d2", "withdrawn");
  store::StoreOverview view;
  // Only the first plugin entry of an id counts; a theme of the same name does not.
  view.entries = {listed("user", "9.0.0", store::ItemKind::theme), listed("community", "2.1.0"),
                  listed("community", "5.0.0"), listed("user", std::nullopt), listed("user", "4.0.0")};

  const auto facts = gather_plugin_store_facts(snapshot, {"base"}, receipts, view, "/nowhere");
  ASSERT_EQ(facts.size(), 4u);
  // The update column follows the first plugin entry. "community" gets 2.1.0 and not 5.0.0. For
  // "user" the theme's 9.0.0 is passed over, the first plugin entry has no update, and the later
  // 4.0.0 is not consulted.
  const std::tuple<const char*, const char*, std::optional<std::string>, std::optional<std::string>> expected[] = {
      {"base", "base", std::nullopt, "broken"},
      {"community", "community", "2.1.0", "withdrawn"},
      {"user", "user", std::nullopt, std::nullopt},
      {"zz-failed", "user", std::nullopt, std::nullopt},
  };
  for (const auto& [id, origin, update, blocked] : expected) {
    const PluginStoreInfo& info = facts.at(id);
    EXPECT_EQ(info.origin, origin) << id;
    EXPECT_EQ(info.update, update) << id;
    EXPECT_EQ(info.blocked, blocked) << id;
    // Two receipts carry a digest, but the plugins folder given above is "/nowhere", and that must
    // not count as a modification.
    EXPECT_FALSE(info.modified) << id;
  }
  EXPECT_EQ(facts.at("community").version, "2.0.0");
  EXPECT_EQ(facts.at("zz-failed").version, std::nullopt);

  // A plugin that appears only in the second snapshot has no facts.
  snapshot.push_back(registered("zzz-late", "0.1.0"));
  const auto list = plugin_list_json(snapshot, facts);
  ASSERT_EQ(list.size(), 5u);
  // The thirteen keys are present in every entry, sorted by name; an unknown value is written as
  // null instead of being left out.
  for (const auto& entry : list) {
    std::vector<std::string> keys;
    for (const auto& [key, _] : entry.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"blocked", "description", "error", "iconDataUrl", "id", "modified", "name",
                                              "origin", "settingsSchema", "status", "tiles", "update", "version"}));
  }
  EXPECT_EQ(list[1].dump(),
            R"({"blocked":"withdrawn","description":null,"error":null,"iconDataUrl":null,"id":"community","modified":false,)"
            R"("name":"Name of community","origin":"community","settingsSchema":null,"status":"running","tiles":[],)"
            R"("update":"2.1.0","version":"2.0.0"})");
  EXPECT_EQ(list[3].dump(),
            R"({"blocked":null,"description":null,"error":"manifest is invalid","iconDataUrl":null,"id":"zz-failed",)"
            R"("modified":false,"name":null,"origin":"user","settingsSchema":null,"status":"failed","tiles":[],)"
            R"("update":null,"version":null})");
  // The late plugin falls back to origin "user". Its version is null although its manifest says
  // 0.1.0, since the list takes the version from the facts.
  EXPECT_EQ(list[4]["origin"], "user");
  EXPECT_EQ(list[4]["version"], nullptr);
  // An empty list must still be a JSON array; a default-constructed JSON value would print as
  // null.
  EXPECT_EQ(plugin_list_json({}, {}).dump(), "[]");
}

}  // namespace
}  // namespace plivor::app::commands
