// What the store's tests share: a data folder, a key pair of the real minisign and catalogs
// signed with it, a store HTTP handle that answers from a table and records what was asked, a
// client opened over both, and the catalog entries as the store publishes them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/files/temp_dir.hpp"
#include "core/hash/sha256.hpp"
#include "core/runtime/runtime.hpp"
#include "core/store/client/store_client.hpp"
#include "core/store/catalog_cache.hpp"
#include "core/store/store_http.hpp"

namespace plivor::store::testing {

namespace fs = std::filesystem;

// Reads in binary so that digests and signatures see the exact bytes. A file that cannot be opened
// gives an empty string rather than an error, so a test that cares about existence has to check it
// separately.
inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Replaces an existing file. The stream is a temporary, so it is flushed and closed at the end of
// the statement and code that runs next reads the full text.
inline void put(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// What the client asked for in one get or download. A download is recorded without an etag. The
// byte limit is kept so that tests can check which limit the caller chose.
struct Request {
  std::string url;
  std::optional<std::string> etag;
  std::uint64_t max_bytes = 0;
};

using Answer = std::expected<StoreGetOutcome, FetchError>;

// The mutex guards the tables and the log, since tests change them from their own thread while get
// and download run as coroutines on the runtime. Both copy what they need under the lock and
// release it before they answer.
class FakeStoreHttp final : public StoreHttp {
 public:
  // Keyed by the whole URL; a URL without a route is refused as offline.
  void route(const std::string& url, Answer answer) {
    std::lock_guard lock(mutex_);
    // A fixed answer is stored as a function that ignores the etag, so get has a single path for
    // both overloads. It is repeated for every request until the URL is routed again or clear is
    // called.
    routes_[url] = [answer](const std::optional<std::string>&) { return answer; };
  }
  // Here the answer is worked out per request from the etag the client sent, so a test can reply
  // differently to a conditional request.
  void route(const std::string& url, std::function<Answer(const std::optional<std::string>&)> answer) {
    std::lock_guard lock(mutex_);
    routes_[url] = std::move(answer);
  }
  // A download of `url` writes `body` (progress in two steps), or fails with `error`.
  void route_download(const std::string& url, std::string body) {
    std::lock_guard lock(mutex_);
    downloads_[url] = std::move(body);
  }
  void fail_download(const std::string& url, FetchError error) {
    std::lock_guard lock(mutex_);
    // insert_or_assign needs no default-constructed FetchError, which operator[] would. An error
    // set here wins over a body routed for the same URL, because download looks for errors first.
    download_errors_.insert_or_assign(url, std::move(error));
  }
  // Forgets the answers but keeps the recorded requests; take_requests is what empties the log.
  void clear() {
    std::lock_guard lock(mutex_);
    routes_.clear();
    downloads_.clear();
    download_errors_.clear();
  }
  std::vector<Request> take_requests() {
    std::lock_guard lock(mutex_);
    // Hands over the log and leaves it empty, so each call reports only the requests since the
    // previous one. Tests also call it just to discard the requests of their preparation.
    return std::exchange(requests_, {});
  }

  boost::asio::awaitable<std::expected<StoreGetOutcome, FetchError>> get(const text::Url& url,
                                                                          std::optional<std::string> etag,
                                                                          std::uint64_t max_bytes) override {
    std::function<Answer(const std::optional<std::string>&)> answer;
    {
      std::lock_guard lock(mutex_);
      // Recorded before the route is looked up, so a request that ends as offline is counted too.
      requests_.push_back({url.serialize(), etag, max_bytes});
      if (auto found = routes_.find(url.serialize()); found != routes_.end()) answer = found->second;
    }
    if (!answer) co_return std::unexpected(FetchError::offline(url.host.value_or(""), "Could not connect to server"));
    // Runs after the lock is released, so a route's function may itself call route or
    // take_requests without a deadlock. The byte limit is recorded but not applied here; a test
    // that wants a too-large answer routes that error.
    co_return answer(etag);
  }
  boost::asio::awaitable<std::expected<std::uint64_t, FetchError>> download(const text::Url& url, std::filesystem::path dest,
                                                                             std::uint64_t max_bytes,
                                                                             DownloadProgress progress) override {
    std::optional<std::string> body;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back({url.serialize(), std::nullopt, max_bytes});
      if (auto failed = download_errors_.find(url.serialize()); failed != download_errors_.end())
        co_return std::unexpected(failed->second);
      if (auto found = downloads_.find(url.serialize()); found != downloads_.end()) body = found->second;
    }
    if (!body) co_return std::unexpected(FetchError::other("no downloads here"));
    // Checked before anything is written, so a refused download leaves dest untouched. A body of
    // exactly max_bytes is accepted.
    if (body->size() > max_bytes) co_return std::unexpected(FetchError::too_large("the download", max_bytes));
    // Integer division: a body of 5 bytes reports 2 of 5 here and 5 of 5 after the write.
    if (progress) progress(body->size() / 2, body->size());
    // The temporary stream closes at the end of this statement, so the file is complete when the
    // last progress call is made.
    std::ofstream(dest, std::ios::binary) << *body;
    if (progress) progress(body->size(), body->size());
    co_return body->size();
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::function<Answer(const std::optional<std::string>&)>> routes_;
  std::vector<Request> requests_;
  std::map<std::string, std::string> downloads_;
  std::map<std::string, FetchError> download_errors_;
};

inline Answer fetched(std::string body, std::optional<std::string> etag = std::nullopt) {
  return Fetched{std::move(body), std::move(etag)};
}

// Routes match on the whole serialized URL, so the two addresses below have to equal, character
// for character, what the client builds from this base.
inline constexpr std::string_view endpoint = "https://store.test/";
inline const std::string catalog_url = "https://store.test/catalog-v1.json";
inline const std::string signature_url = "https://store.test/catalog-v1.json.sig";

// The defaults give a complete entry, so a test sets only the members it is about.
struct PluginItem {
  std::string id = "clock";
  std::string version = "1.0.0";
  std::string tree_oid = "t1";
  std::string detail_sha256 = "d";
  std::string extra;  // more members, each followed by ","
};
struct ThemeItem {
  std::string id = "sand";
  std::string version = "1.0.0";
  std::string sha256 = "s1";
  std::string path = "themes/sand.json";
  std::string detail_sha256 = "d";
  std::string extra;
};

// The text is joined without JSON escaping, so field values must not contain quotes or
// backslashes. The path follows from the id: "clock" gives "plugins/clock".
inline std::string item_json(const PluginItem& p) {
  return R"({"kind":"plugin",)" + p.extra + R"("id":")" + p.id + R"(","name":"N","version":")" + p.version +
         R"(","runtime":"python","source":{"commit":"c0ffee","ref":"v1","archiveUrl":"a","treeOid":")" + p.tree_oid +
         R"(","manifestSha256":"m"},"author":{"login":"o","url":"https://github.com/o"},)"
         R"("repo":{"id":7,"url":"https://github.com/o/r/","nameWithOwner":"o/r"},"path":"plugins/)" +
         p.id + R"(","updatedAt":"t","detailSha256":")" + p.detail_sha256 + R"("})";
}
// Unlike a plugin, a theme carries its file digest inside source, and its path is a field of its
// own. A test that changes the id must therefore change the path too if the two are to agree.
inline std::string item_json(const ThemeItem& t) {
  return R"({"kind":"theme",)" + t.extra + R"("id":")" + t.id + R"(","name":"N","version":")" + t.version +
         R"(","source":{"commit":"c0ffee","ref":"v1","fileUrl":"f","sha256":")" + t.sha256 +
         R"("},"author":{"login":"o","url":"u"},"repo":{"id":8,"url":"https://github.com/o/t","nameWithOwner":"o/t"},)"
         R"("path":")" + t.path + R"(","updatedAt":"t","detailSha256":")" + t.detail_sha256 + R"("})";
}
// Items and blocklist are finished JSON and are inserted as they stand. The comma goes before each
// item but the first, so an empty list gives a valid empty array.
inline std::string catalog_json(std::string_view generated_at, const std::vector<std::string>& items,
                                std::string_view blocklist = "[]") {
  std::string out = R"({"schema":1,"generatedAt":")" + std::string(generated_at) + R"(","items":[)";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + R"(],"blocklist":)" + std::string(blocklist) + "}";
}

// Each test gets its own key pair, data folder, HTTP handle and runtime, so nothing carries over
// between tests. The minisign program must be on the PATH.
class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // -W creates the secret key without a password, so neither this command nor the later signing
    // stops to ask for one.
    const std::string keys =
        "minisign -G -W -p " + (keys_.path() / "k.pub").string() + " -s " + (keys_.path() / "k.key").string();
    ASSERT_EQ(std::system((keys + " >/dev/null").c_str()), 0);
    const std::string pub = slurp(keys_.path() / "k.pub");
    // A minisign public key file is a comment line followed by the key in Base64. The key is 42
    // bytes (2 for the algorithm, 8 for the key id, 32 for the key itself), which makes 42 / 3 * 4
    // = 56 characters.
    auto key = decode_store_key(pub.substr(pub.find('\n') + 1, 56));
    ASSERT_TRUE(key) << key.error().message();
    key_ = *key;
    http_ = std::make_shared<FakeStoreHttp>();
  }

  // Signs the exact bytes given, through files in the key folder that each call overwrites. The
  // signature is returned as text, so earlier results stay usable.
  std::string sign(std::string_view catalog) {
    put(keys_.path() / "c.json", catalog);
    const std::string cmd = "minisign -S -s " + (keys_.path() / "k.key").string() + " -m " +
                            (keys_.path() / "c.json").string() + " -x " + (keys_.path() / "c.sig").string();
    EXPECT_EQ(std::system((cmd + " >/dev/null").c_str()), 0);
    return slurp(keys_.path() / "c.sig");
  }
  // The store serves `catalog` with a good signature.
  void serve(const std::string& catalog, std::optional<std::string> etag = std::nullopt) {
    // Serving again replaces both routes, which is how a test publishes a changed catalog. Catalog
    // and signature must change together, since the signature covers the catalog's exact bytes.
    http_->route(catalog_url, fetched(catalog, std::move(etag)));
    http_->route(signature_url, fetched(sign(catalog)));
  }

  // Opens over the fixture's data folder, so a second call in one test starts from the files the
  // first one left there.
  StoreClientHandle open(std::shared_ptr<config::ConfigWatcher> config = nullptr,
                         std::set<std::string> builtin = {"clock-base"}) {
    auto client = open_store_client(data_.path(), std::move(config), nullptr, nullptr, http_,
                                    {.endpoint = *text::parse_url(endpoint),
                                     .app_version = "1.5.0",
                                     .public_key = key_,
                                     .builtin_plugins = std::move(builtin)});
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns a handle.
    EXPECT_TRUE(client) << client.error().text();
    (*client)->blocking = &runtime_;
    return *client;
  }

  template <class T>
  T run(boost::asio::awaitable<T> task) {
    // Blocks the test's thread until the coroutine has finished on the runtime, then hands back
    // its result.
    return runtime_.spawn(std::move(task)).wait();
  }

  const fs::path& data() const { return data_.path(); }

  files::TempDir keys_{"plivor-store-keys"};
  files::TempDir data_{"plivor-store-data"};
  StoreKey key_;
  std::shared_ptr<FakeStoreHttp> http_;
  // Declared last and so destroyed first, while the HTTP handle and the temporary folders still
  // exist.
  runtime::Runtime runtime_{{.threads = 1, .blocking_threads = 1}};
};

}  // namespace plivor::store::testing
