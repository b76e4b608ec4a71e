/*
 * Tests opening a store client and the parts that work without a network: the embedded key, the
 * checks on the settings, the change broadcast, the sweep of leftover temporary files and the
 * install lock. Most tests open a client on a temporary folder of their own, which starts without
 * a cache. No catalog is fetched here.
 */
#include "core/store/client/store_client.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/files/temp_dir.hpp"
#include "core/logging/capture.hpp"
#include "plivor/store_settings.hpp"

namespace plivor::store {
namespace {

// Dereferences the parsed URL and the decoded key unchecked, so the endpoint must parse. A missing
// final slash still parses; open_store_client is what refuses it.
StoreClientSettings settings(std::string_view endpoint, std::string version = "1.5.0") {
  return {.endpoint = *text::parse_url(endpoint),
          .app_version = std::move(version),
          .public_key = *decode_store_key(plivor::store_public_key),
          .builtin_plugins = {"clock"}};
}

// The null arguments are enough because these tests neither refresh nor install.
std::expected<StoreClientHandle, StoreError> open(const files::TempDir& dir, StoreClientSettings s) {
  return open_store_client(dir.path(), nullptr, nullptr, nullptr, nullptr, std::move(s));
}

TEST(StoreKey, BuiltInKeyDecodesAndBadKeysSayWhy) {
  EXPECT_TRUE(decode_store_key(plivor::store_public_key));
  // The two bad keys fail at different stages: this one is not valid encoding, while the next is
  // refused for its signature algorithm.
  EXPECT_EQ(decode_store_key("abc").error().message(), "the embedded store key is malformed: Invalid encoding in minisign data");
  EXPECT_EQ(decode_store_key("WGQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA").error().message(),
            "the embedded store key is malformed: This signature algorithm is not supported by this implementation");
}

TEST(StoreClient, OpensWithoutCacheAsUnavailable) {
  files::TempDir dir("plivor-store-client");
  auto client = open(dir, settings("https://store.plivor.invalid/"));
  ASSERT_TRUE(client) << client.error().text();
  const StoreClient& c = **client;
  EXPECT_EQ(c.state.catalog_state, CatalogState::unavailable);
  EXPECT_FALSE(c.state.listing || c.state.listing_sha256 || c.state.etag || c.state.fetched_at || c.state.last_error ||
               c.state.pending);
  EXPECT_EQ(c.host_os, "linux");
  EXPECT_EQ(c.endpoint.serialize(), "https://store.plivor.invalid/");
  EXPECT_EQ(c.builtin_plugins, std::set<std::string>{"clock"});
}

TEST(StoreClient, RefusesAnEndpointWithoutFinalSlashAndAVersionThatIsNoSemVer) {
  files::TempDir dir("plivor-store-client");
  // Under the URL rules, a relative name resolved against /store replaces that last segment,
  // whereas against /store/ it is added below it.
  auto no_slash = open(dir, settings("https://example.test/store"));
  ASSERT_FALSE(no_slash);
  EXPECT_EQ(no_slash.error().kind, StoreError::Kind::Endpoint);
  EXPECT_EQ(no_slash.error().text(),
            "PLIVOR_STORE_ENDPOINT is not a usable base URL: https://example.test/store must end with a slash");
  EXPECT_TRUE(open(dir, settings("https://example.test/store/")));

  // SemVer needs three numbers and "1.5" has two. The refusal arrives inside the same endpoint
  // message, so the test looks at how the text begins.
  auto two_numbers = open(dir, settings("https://example.test/", "1.5"));
  ASSERT_FALSE(two_numbers);
  EXPECT_TRUE(two_numbers.error().text().starts_with(
      "PLIVOR_STORE_ENDPOINT is not a usable base URL: app version is not SemVer: "))
      << two_numbers.error().text();
}

TEST(StoreClient, ChangesReachOnlyLaterSubscribersAndLagIsReported) {
  files::TempDir dir("plivor-store-client");
  auto client = *open(dir, settings("https://store.plivor.invalid/"));
  logging::ScopedCapture capture;
  // Nobody has subscribed yet, so this change is logged and dropped; the receiver created next
  // finds nothing waiting.
  broadcast_store_change(*client, StoreChangeReason::refresh);
  EXPECT_EQ(capture.find(store_log_target, "store change had no subscribers").size(), 1u);

  auto receiver = subscribe_store_changes(*client);
  EXPECT_FALSE(receiver.try_recv());
  // The channel keeps 16 changes, so the 17th pushes out the oldest: 17 - 16 = 1 missed. Only the
  // last one, i == 16, is a remove, which lets the end of the queue be recognised.
  for (int i = 0; i < 17; ++i) broadcast_store_change(*client, i == 16 ? StoreChangeReason::remove : StoreChangeReason::install);
  // The lag is reported once, as an error in place of a change; after it the remaining changes can
  // be read normally.
  auto first = receiver.try_recv();
  ASSERT_FALSE(first);
  ASSERT_TRUE(std::holds_alternative<runtime::Lagged>(first.error()));
  EXPECT_EQ(std::get<runtime::Lagged>(first.error()).missed, 1u);
  std::optional<StoreChange> last;
  while (auto next = receiver.try_recv()) last = *next;
  ASSERT_TRUE(last);
  EXPECT_EQ(last->reason, StoreChangeReason::remove);
  EXPECT_EQ(last->catalog_state, CatalogState::unavailable);
}

// A killed write of the cache or the receipts left its temporary file; the opening removes it.
TEST(StoreClient, OpeningSweepsTemporariesOfDeadWriters) {
  files::TempDir dir("plivor-store-client");
  const auto store = dir.path() / "store";
  std::filesystem::create_directories(store);
  // The two names have the same form and the same numbers and differ only in the file they were
  // meant for. installed.json belongs to the store and is swept; notes.json does not, and must be
  // left alone.
  const auto left = store / ".installed.json.tmp-2147483646-1-1";
  const auto other = store / ".notes.json.tmp-2147483646-1-1";
  for (const auto& p : {left, other}) std::ofstream(p) << "x";
  ASSERT_TRUE(open(dir, settings("https://store.plivor.invalid/")));
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_TRUE(std::filesystem::exists(other));
}

TEST(StoreClient, InstallLockIsOnlyTried) {
  // A default-built client is enough, since only its lock is used.
  StoreClient client;
  auto held = client.install_lock.try_lock();
  ASSERT_TRUE(held);
  // A second attempt fails at once, even on the thread that holds the lock, so it neither waits
  // nor nests.
  EXPECT_FALSE(client.install_lock.try_lock());
  held->unlock();
  EXPECT_TRUE(client.install_lock.try_lock());
}

}  // namespace
}  // namespace plivor::store
