/*
 * Drives refresh_catalog through the fixture's faked HTTP layer and compares the returned view,
 * the shared client state, the three cache files, the log and the announced changes. A refresh
 * asks for the catalog with the held tag, asks for the signature only when the bytes are new, and
 * replaces the held catalog only after verification. A failure leaves the catalog and its cache in
 * place and marks them stale. Further tests cover the clean-up of receipts after a success, the
 * joining of URLs, and the background schedule under a manual clock.
 */
#include "core/store/client/refresh.hpp"

#include <thread>

#include "core/logging/capture.hpp"
#include "core/runtime/clock.hpp"
#include "core/store/receipts.hpp"
#include "core/store/tests/store_fixture.hpp"

namespace plivor::store {
namespace {

using namespace testing;

class Refresh : public StoreFixture {
 protected:
  // Leaves out files that do not exist, so the size of the map tells how many were written, and
  // comparing two maps shows whether a refresh changed any content.
  std::map<std::string, std::string> cache_files() const {
    std::map<std::string, std::string> out;
    for (const char* name : {"catalog.json", "catalog.json.sig", "catalog.meta.json"}) {
      const fs::path path = data() / "store" / name;
      if (fs::exists(path)) out[name] = slurp(path);
    }
    return out;
  }
  logging::ScopedCapture capture_;
};

const std::string first = catalog_json("2026-12-01T00:00:00Z", {item_json(PluginItem{})});
const std::string second = catalog_json("2026-12-02T00:00:00Z", {item_json(PluginItem{.version = "1.1.0"})});

TEST_F(Refresh, FirstFetchThen304ThenSameBytesThenNewBytes) {
  auto client = open();
  // Must come before the refresh, since a receiver sees only the changes sent after it subscribed.
  auto changes = subscribe_store_changes(*client);
  serve(first, "\"e1\"");
  StoreOverview view = run(refresh_catalog(client));
  EXPECT_EQ(view.catalog_state, CatalogState::fresh);
  ASSERT_EQ(view.entries.size(), 1u);
  EXPECT_FALSE(view.last_error);
  auto requests = http_->take_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].url, catalog_url);
  EXPECT_FALSE(requests[0].etag);  // nothing held yet
  // 8'388'608 bytes is 8 MiB for the catalog; the signature further down gets 4'096 bytes, or 4
  // KiB.
  EXPECT_EQ(requests[0].max_bytes, 8'388'608u);
  EXPECT_EQ(requests[1].url, signature_url);
  EXPECT_EQ(requests[1].max_bytes, 4'096u);
  const auto cached = cache_files();
  ASSERT_EQ(cached.size(), 3u);
  EXPECT_EQ(cached.at("catalog.json"), first);
  EXPECT_EQ(capture_.find(refresh_log_target, "fetched and verified the Community Catalog").size(), 1u);
  auto change = changes.try_recv();
  ASSERT_TRUE(change);
  EXPECT_EQ(change->catalog_state, CatalogState::fresh);

  // 304 to the held tag: only the time moves, nothing is written, no signature is asked for.
  {
    // Plants two markers: a time of 1, which any real refresh exceeds, and a detail entry that
    // survives only if the per-catalog caches are kept.
    std::lock_guard lock(client->state_mutex);
    client->state.fetched_at = 1;
    client->state.details["d"] = Detail{};
  }
  // The 304 is given only for the right tag. A request without it would get "{}", and the refresh
  // could not end as fresh.
  http_->route(catalog_url, [](const std::optional<std::string>& etag) -> Answer {
    if (etag == "\"e1\"") return NotModified{};
    return fetched("{}");
  });
  view = run(refresh_catalog(client));
  requests = http_->take_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].etag, "\"e1\"");
  EXPECT_EQ(view.catalog_state, CatalogState::fresh);
  EXPECT_GT(*view.fetched_at, 1u);
  EXPECT_EQ(cache_files(), cached);

  // The same bytes with a new tag: the tag is taken in memory only, the caches stay.
  http_->route(catalog_url, fetched(first, "\"e2\""));
  view = run(refresh_catalog(client));
  // One request means the signature was not fetched again: bytes equal to the verified ones need
  // no second check.
  EXPECT_EQ(http_->take_requests().size(), 1u);
  EXPECT_EQ(cache_files(), cached);
  {
    // Held in a block of its own so that it is released before the next refresh, which needs the
    // same mutex.
    std::lock_guard lock(client->state_mutex);
    EXPECT_EQ(client->state.etag, "\"e2\"");
    EXPECT_EQ(client->state.details.size(), 1u);
  }

  // New bytes: verified, cached, swapped in, and the per-catalog caches emptied.
  serve(second);
  view = run(refresh_catalog(client));
  EXPECT_EQ(view.catalog_state, CatalogState::fresh);
  EXPECT_EQ(view.entries.at(0).version, "1.1.0");
  EXPECT_EQ(slurp(data() / "store" / "catalog.json"), second);
  // The file records the tag that came with these bytes. This answer had none, so null is written.
  EXPECT_EQ(slurp(data() / "store" / "catalog.meta.json").find("\"etag\": null") != std::string::npos, true);
  std::lock_guard lock(client->state_mutex);
  EXPECT_TRUE(client->state.details.empty());
  EXPECT_EQ(client->state.etag, "\"e2\"");  // an answer without a tag keeps the held one
}

TEST_F(Refresh, FailuresKeepTheHeldCatalogAndTheCacheAsTheyWere) {
  auto client = open();
  serve(first);
  run(refresh_catalog(client));
  const auto cached = cache_files();

  // The cases share one client and run in order, each starting from the catalog `first` that the
  // one before must have left intact. In the schema case, replace(10, 1, "2") hits the digit after
  // {"schema": counted from 0, with the brace at 0, the quoted name at 1 to 8 and the colon at 9.
  const struct {
    std::string name;
    std::function<void()> arrange;
    std::string error_start;
    std::string problem;  // what the settings window explains
  } cases[] = {
      {"one changed byte",
       [&] {
         // Turns "N" into "M": the text keeps its length and stays valid JSON, so nothing but the
         // signature, made over the unchanged text, can reveal the change.
         std::string changed = first;
         changed[changed.find("\"N\"") + 1] = 'M';
         http_->route(catalog_url, fetched(changed));
         http_->route(signature_url, fetched(sign(first)));
       },
       "catalog signature rejected (", "signature"},
      {"signature answered 304",
       [&] {
         // New bytes are needed here, as the same ones would end the refresh before the signature
         // is requested.
         http_->route(catalog_url, fetched(second));
         http_->route(signature_url, Answer(NotModified{}));
       },
       "the signature endpoint answered 304 to an unconditional request", "other"},
      {"schema 2",
       [&] { serve(catalog_json("2026-12-09", {}).replace(10, 1, "2")); },
       "catalog schema 2 is not supported", "other"},
      {"offline", [&] { http_->clear(); }, "no connection to store.test", "offline"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto changes = subscribe_store_changes(*client);
    const StoreOverview view = run(refresh_catalog(client));
    EXPECT_EQ(view.catalog_state, CatalogState::stale);
    ASSERT_TRUE(view.last_error);
    EXPECT_TRUE(view.last_error->starts_with(c.error_start)) << *view.last_error;
    ASSERT_EQ(view.entries.size(), 1u);
    EXPECT_EQ(view.entries[0].version, "1.0.0");
    EXPECT_EQ(cache_files(), cached);
    EXPECT_TRUE(changes.try_recv());  // a failed refresh is announced too
    EXPECT_EQ(client->state.last_problem, c.problem);
  }
  serve(first);
  run(refresh_catalog(client));
  EXPECT_FALSE(client->state.last_problem) << "a refresh that worked forgets the last failure";
  // One line for each of the four failing cases; the successful refreshes before and after them
  // add none.
  EXPECT_EQ(capture_.find(refresh_log_target, "could not refresh the Community Catalog; showing the last verified one").size(),
            4u);
}

TEST_F(Refresh, WithoutACatalogTheStoreIsUnavailableAndA304IsRefused) {
  auto client = open();
  StoreOverview view = run(refresh_catalog(client));
  EXPECT_EQ(view.catalog_state, CatalogState::unavailable);
  EXPECT_TRUE(view.entries.empty());
  EXPECT_TRUE(view.last_error->starts_with("no connection to store.test")) << *view.last_error;

  // A tag remembered without its catalog is neither sent nor kept.
  {
    std::lock_guard lock(client->state_mutex);
    client->state.etag = "\"old\"";
  }
  http_->route(catalog_url, Answer(NotModified{}));
  view = run(refresh_catalog(client));
  // Sending the tag without holding the catalog could bring back a 304 with no bytes to show for
  // it.
  EXPECT_FALSE(http_->take_requests().back().etag);
  EXPECT_EQ(view.catalog_state, CatalogState::unavailable);
  EXPECT_EQ(view.last_error, "the store answered 304 Not Modified, but no verified catalog is held");
  std::lock_guard lock(client->state_mutex);
  EXPECT_FALSE(client->state.etag);
}

TEST_F(Refresh, ReconcileDropsReceiptsOfVanishedItemsOnlyAfterSuccessAndNotDuringAnInstall) {
  Receipts receipts;
  receipts.schema = 1;
  // "gone" has no folder, "here" has one, and "file" has a plain file in the folder's place, which
  // counts as gone. Among the themes, "lost" has no file and "kept" has one.
  receipts.plugins["gone"] = PluginReceipt{.version = "1.0.0"};
  receipts.plugins["here"] = PluginReceipt{.version = "1.0.0"};
  receipts.plugins["file"] = PluginReceipt{.version = "1.0.0"};
  receipts.themes["lost"] = ThemeReceipt{.version = "1"};
  receipts.themes["kept"] = ThemeReceipt{.version = "1"};
  ASSERT_TRUE(write_store_receipts(data(), receipts));
  fs::create_directories(data() / "plugins" / "here");
  put(data() / "plugins" / "file", "not a folder");
  put(data() / "themes" / "kept.json", "{}");
  fs::create_directories(data() / "store" / "backups" / "gone");
  auto client = open();

  run(refresh_catalog(client));  // offline: nothing is dropped
  EXPECT_EQ(read_store_receipts(data())->plugins.size(), 3u);

  serve(first);
  {
    // While the install lock is held, the plugin receipts are left alone, even the two without a
    // folder. The guard ends with this block, and the next refresh drops them.
    auto install = client->install_lock.try_lock();
    run(refresh_catalog(client));
    const Receipts during = *read_store_receipts(data());
    EXPECT_EQ(during.plugins.size(), 3u);
    EXPECT_EQ(during.themes.size(), 1u);  // themes are reconciled all the same
  }
  run(refresh_catalog(client));
  const Receipts after = *read_store_receipts(data());
  EXPECT_EQ(after.plugins.size(), 1u);
  EXPECT_TRUE(after.plugins.contains("here"));
  // The backups of a plugin go together with its receipt.
  EXPECT_FALSE(fs::exists(data() / "store" / "backups" / "gone"));
  // The two are "gone" and "file"; the refresh made under the install lock logged neither.
  EXPECT_EQ(capture_.find(refresh_log_target, "its folder is gone; dropped the store receipt").size(), 2u);
  EXPECT_EQ(capture_.find(refresh_log_target, "its file is gone; dropping the store receipt").size(), 1u);
}

// The characters / ? and # come out as %2F, %3F and %23, so an id cannot add a path segment, a
// query or a fragment. "...json" is what the id ".." gives with its extension; it is an ordinary
// name and passes.
TEST_F(Refresh, JoinedUrlsKeepAnIdInOneSegment) {
  auto client = open();
  const struct {
    std::vector<std::string> segments;
    std::string url;
  } cases[] = {
      {{"catalog-v1.json"}, "https://store.test/catalog-v1.json"},
      {{"items", "plugin", "a/b?c#d.json"}, "https://store.test/items/plugin/a%2Fb%3Fc%23d.json"},
      {{"items", "plugin", "...json"}, "https://store.test/items/plugin/...json"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_store_url(*client, c.segments)->serialize(), c.url);
  // As whole segments, "." and ".." would be resolved away as path steps, and an empty one names
  // nothing, so joining fails instead.
  for (std::string bad : {"..", ".", ""}) {
    const std::vector<std::string> segments{"items", bad};
    EXPECT_EQ(join_store_url(*client, segments).error().kind, StoreError::Kind::Endpoint);
  }
}

TEST_F(Refresh, TheBackgroundRefreshRuns90SecondsAfterStartThenSixHoursAfterEachRefreshEnded) {
  using namespace std::chrono_literals;
  auto client = open();
  serve(first);
  auto changes = subscribe_store_changes(*client);
  std::size_t refreshes = 0;
  runtime::ManualClock clock;
  auto task = runtime_.spawn(startup_catalog_refresh(client, clock));
  // Parked in its sleep once `count` refreshes have sent their change.
  auto settled_at = [&](std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      while (changes.try_recv()) ++refreshes;
      if (refreshes == count && clock.sleepers() == 1) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  };
  ASSERT_TRUE(settled_at(0));
  clock.advance(89s);
  ASSERT_TRUE(settled_at(0));
  clock.advance(1s);
  ASSERT_TRUE(settled_at(1));
  // 21'599 s is one second short of six hours (6 * 3'600 = 21'600); the single second after it
  // makes the refresh due.
  clock.advance(21'599s);
  ASSERT_TRUE(settled_at(1));
  clock.advance(1s);
  ASSERT_TRUE(settled_at(2));
  // A failed refresh keeps the schedule.
  http_->clear();
  // The failed refresh still sends its change, so the count goes on to 3.
  clock.advance(21'600s);
  ASSERT_TRUE(settled_at(3));
  EXPECT_EQ(client->state.catalog_state, CatalogState::stale);
  clock.advance(21'600s);
  ASSERT_TRUE(settled_at(4));
  // The task is asleep waiting for its next turn, so it is stopped here before the clock it sleeps
  // on goes out of scope.
  task.abort();
}

}  // namespace
}  // namespace plivor::store
