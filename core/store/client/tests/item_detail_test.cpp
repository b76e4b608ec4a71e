/*
 * Loads the detail file of a listed item through a faked HTTP layer and checks the path from
 * catalog to rendered readme. A refreshed catalog supplies the digest, the fetched bytes must
 * match it, and only then are they parsed, rendered and cached. The tests provoke a refusal at
 * successive stages: no catalog, item not listed, wrong digest, malformed JSON.
 */
#include "core/store/client/item_detail.hpp"

#include "core/store/client/refresh.hpp"
#include "core/store/tests/store_fixture.hpp"

namespace plivor::store {
namespace {

using namespace testing;

const std::string detail_url = "https://store.test/items/plugin/clock.json";

class ItemDetail : public StoreFixture {
 protected:
  // Lists clock with the digest of `detail` and serves `served` for it.
  StoreClientHandle listed(const std::string& detail, const std::string& served) {
    auto client = open();
    // The digest is taken from `detail` alone, so passing a different `served` produces a
    // mismatch.
    serve(catalog_json("g", {item_json(PluginItem{.detail_sha256 = hash::sha256_hex(detail)})}));
    run(refresh_catalog(client));
    http_->route(detail_url, fetched(served));
    // Throws away the requests made by the refresh, so that later counts cover the detail fetch
    // alone.
    http_->take_requests();
    return client;
  }
  std::expected<StoreDetail, StoreError> load(const StoreClientHandle& client, ItemKind kind = ItemKind::plugin,
                                              std::string id = "clock") {
    return run(load_item_detail(client, kind, std::move(id)));
  }
};

TEST_F(ItemDetail, VerifiedParsedCachedAndRendered) {
  // The file contradicts the catalog (id "other", version "9") and carries the unknown fields x
  // and y. None of this is refused, and the entry returned still has the catalog's id.
  const std::string detail =
      R"({"kind":"plugin","id":"other","version":"9","schema":7,"x":1,"readme":"![s](s.png) <script>x</script>",)"
      R"("releases":[{"version":"1.0.0","tag":"v1","commit":"c","y":2}]})";
  auto client = listed(detail, detail);
  auto out = load(client);
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->entry.id, "clock");
  // The relative s.png becomes an absolute address under the plugin's folder at a fixed commit,
  // and the script element disappears together with its content.
  EXPECT_EQ(*out->readme_html,
            R"(<p><img loading="lazy" decoding="async" referrerpolicy="no-referrer" )"
            R"(src="https://raw.githubusercontent.com/o/r/c0ffee/plugins/clock/s.png" alt="s" /> x</p>)"
            "\n");
  ASSERT_EQ(out->releases.size(), 1u);
  EXPECT_FALSE(out->releases[0].published_at);
  auto requests = http_->take_requests();
  ASSERT_EQ(requests.size(), 1u);
  // 1'048'576 bytes is 1 MiB, the limit passed along with the detail request.
  EXPECT_EQ(requests[0].max_bytes, 1'048'576u);
  EXPECT_TRUE(load(client));
  EXPECT_TRUE(http_->take_requests().empty());  // from the cache
}

TEST_F(ItemDetail, RefusalsInTheirOrder) {
  auto none = open();
  EXPECT_EQ(load(none).error().kind, StoreError::Kind::NoCatalog);
  EXPECT_TRUE(http_->take_requests().empty());

  const std::string good = R"({"kind":"plugin","id":"clock","version":"1"})";
  // One trailing space leaves the JSON equivalent but changes the SHA-256, which shows that the
  // digest covers the raw bytes.
  auto client = listed(good, good + " ");
  EXPECT_EQ(load(client, ItemKind::theme).error().text(), "\"clock\" is not listed in the catalog; refresh the store");
  EXPECT_EQ(load(client).error().text(),
            "the detail file of \"clock\" does not match its listed SHA-256; refresh and try again");

  // Each body is listed under its own digest, so it passes that check and the error comes from the
  // parser. A null for releases is refused, unlike the null readme further down.
  const struct {
    std::string body;
    std::string error_part;
  } cases[] = {
      {R"({"kind":"plugin","id":"clock","version":"1","releases":null})", "invalid type: null"},
      {R"({"kind":"plugin","id":"clock","id":"x","version":"1"})", "duplicate field `id`"},
      {R"({"kind":"plugin","id":"clock","version":"1","releases":[{"version":"1","commit":"c"}]})", "missing field `tag`"},
      {R"({"kind":"plugin","id":"clock","version":"1"} x)", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto bad = listed(c.body, c.body);
    const auto error = load(bad).error();
    EXPECT_EQ(error.kind, StoreError::Kind::Catalog);
    EXPECT_TRUE(error.text().starts_with("catalog is not valid JSON: ")) << error.text();
    EXPECT_NE(error.text().find(c.error_part), std::string::npos) << error.text();
  }
  // A null readme counts as absent: the load succeeds with neither source text nor HTML.
  auto null_readme = listed(R"({"kind":"plugin","id":"clock","version":"1","readme":null})",
                            R"({"kind":"plugin","id":"clock","version":"1","readme":null})");
  auto out = load(null_readme);
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->readme || out->readme_html);
}

}  // namespace
}  // namespace plivor::store
