/*
 * Runs the updater against a local HTTPS server with real minisign signatures, checking what it
 * accepts and the text of its refusals. A test publishes a package and a feed that names its URL
 * and signature, builds an updater that trusts the server's CA and the release key, then calls
 * check and, where the package matters, download. The server and the keys are shared by the suite,
 * so published files stay until a later publish replaces them.
 */
#include "app/updater/updater.hpp"

#include <gtest/gtest.h>

#include <sodium.h>

#include "app/http_util/tests/https_standin.hpp"
#include "core/minisign/tests/minisign_cli.hpp"

namespace plivor::app::updater {
namespace {

// Encodes with padding, in the variant decode_update_key reads. ENCODED_LEN counts a closing NUL:
// 3 bytes give a length of 5, four characters and the NUL, and the string is 4 long after
// pop_back.
std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

// One release server and one signing key for the suite.
class UpdaterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new http_util::testing::HttpsStandIn();
    keys_ = new minisign::testing::MinisignCli();
    keys_->make_key("release");
    keys_->make_key("stranger");
  }
  static void TearDownTestSuite() {
    delete server_;
    delete keys_;
    server_ = nullptr;
    keys_ = nullptr;
  }
  // A mode or request log left by one test would change the next, as the server is shared.
  // Published files are not withdrawn here, so a test has to publish what it checks.
  void SetUp() override {
    server_->set_mode(nlohmann::json::object());
    server_->clear_requests();
  }

  static UpdaterConfig config(std::string current = "1.5.0") {
    UpdaterConfig c;
    c.endpoints = {server_->url("/latest.json")};
    c.pubkey = base64(keys_->pub_file("release"));  // the application context's form
    c.current_version = std::move(current);
    c.ca_file = server_->ca_file();
    return c;
  }

  // Publishes `package` as release `version`, signed by `signer` for `signed_version` (the same
  // by default), as a release signs it.
  static void publish(const std::string& version, const std::string& package, const std::string& signer = "release",
                      bool legacy = false, std::optional<std::string> signed_version = std::nullopt) {
    // The middle field is the one download compares with the offered version; passing another
    // signed_version makes a valid signature whose comment disagrees with the feed.
    const std::string comment = "timestamp:1\tfile:plivor-" + signed_version.value_or(version) + "\thashed";
    server_->put("/pkg/plivor", package);
    nlohmann::json feed = {{"version", version},
                           {"notes", "notes"},
                           {"pub_date", "2026-12-01T00:00:00Z"},
                           {"platforms",
                            {{"linux-x86_64", {{"url", server_->url("/pkg/plivor")}, {"signature", keys_->sign(package, signer, legacy, comment)}}},
                             {"windows-x86_64", {{"url", server_->url("/pkg/setup.exe")}, {"signature", "x"}}}}}};
    server_->put("/latest.json", feed.dump());
  }

  static Updater updater(std::string current = "1.5.0") {
    auto built = Updater::build(config(std::move(current)));
    EXPECT_TRUE(built) << (built ? "" : built.error());
    return std::move(*built);
  }

  static inline http_util::testing::HttpsStandIn* server_ = nullptr;
  static inline minisign::testing::MinisignCli* keys_ = nullptr;
};

TEST_F(UpdaterTest, OffersOnlyANewerRelease) {
  // A pre-release sorts below its own release: with 1.5.0 running, 1.5.0-rc.1 is older and not
  // offered, while 1.6.0-rc.1 is above 1.5.0 and is. The equal version is not offered either.
  const std::pair<const char*, bool> cases[] = {
      {"1.6.0", true}, {"1.5.1", true}, {"1.5.0", false}, {"1.4.9", false}, {"1.5.0-rc.1", false}, {"1.6.0-rc.1", true},
  };
  for (const auto& [version, offered] : cases) {
    publish(version, "package");
    const auto checked = updater().check();
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(checked->has_value(), offered) << version;
    if (*checked) {
      EXPECT_EQ((*checked)->url, server_->url("/pkg/plivor"));
    }
  }
  const auto requests = server_->requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0]["path"], "/latest.json");
  EXPECT_EQ(requests[0]["headers"]["user-agent"], "plivor/1.5.0");
}

TEST_F(UpdaterTest, RefusesWhatItCannotTrust) {
  auto http = config();
  http.endpoints = {"http://127.0.0.1:1/latest.json"};
  auto built = Updater::build(http);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(),
            "the update endpoint `http://127.0.0.1:1/latest.json` is refused: insecure transport is not allowed, use https");
  // Even the same URL twice is refused, since build counts the entries and does not compare them.
  auto two = config();
  two.endpoints.push_back(two.endpoints.front());
  EXPECT_FALSE(Updater::build(two));
  auto bad_key = config();
  // Three characters are no complete padded base64, so the text is tried as it stands and fails as
  // a key.
  bad_key.pubkey = "RWQ";
  built = Updater::build(bad_key);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "the update signing key is malformed: Invalid encoding in minisign data");
  // The key file's text and its key line serve as well.
  auto file_text = config();
  file_text.pubkey = keys_->pub_file("release");
  EXPECT_TRUE(Updater::build(file_text));
  // Without the test CA the stand-in's certificate is not trusted.
  publish("1.6.0", "package");
  auto untrusted = config();
  // build makes no connection, so it succeeds here and the failure shows up in check. Only the
  // prefix is compared because the rest is the transport's own wording.
  untrusted.ca_file.clear();
  const auto checked = Updater::build(untrusted)->check();
  ASSERT_FALSE(checked);
  EXPECT_TRUE(checked.error().starts_with("cannot fetch the release feed " + server_->url("/latest.json") + ": "))
      << checked.error();
}

TEST_F(UpdaterTest, DownloadsWithProgressAndVerifies) {
  std::string package(700 * 1024, '\0');
  // Multiplying by 7 walks through all 256 byte values before repeating (index 37 gives 259,
  // stored as 3), so zero bytes and high bytes are covered too.
  for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 7);
  publish("1.6.0", package);
  const Updater u = updater();
  const auto release = u.check();
  ASSERT_TRUE(release && *release);
  server_->clear_requests();
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
  int chunks = 0;
  const auto downloaded = u.download(**release, [&](std::uint64_t chunk, std::optional<std::uint64_t> t) {
    received += chunk;
    total = t;
    ++chunks;
  });
  ASSERT_TRUE(downloaded) << downloaded.error();
  EXPECT_EQ(*downloaded, package);
  EXPECT_EQ(received, package.size());
  EXPECT_EQ(total, package.size());
  EXPECT_GT(chunks, 1);
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["headers"]["accept"], "application/octet-stream");
  EXPECT_EQ(requests[0]["headers"]["user-agent"], "plivor/1.5.0");

  // Without Content-Length the total is unknown.
  server_->set_mode({{"no_length", true}});
  // Starts as 1 so that the empty value can only come from the callback.
  std::optional<std::uint64_t> announced = 1;
  ASSERT_TRUE(u.download(**release, [&](std::uint64_t, std::optional<std::uint64_t> t) { announced = t; }));
  EXPECT_EQ(announced, std::nullopt);
}

TEST_F(UpdaterTest, RefusesABadPackage) {
  const std::string package(100000, 'x');
  publish("1.6.0", package);
  const Updater u = updater();
  // A copy of the release, still carrying the signature of the unchanged package after the
  // server's files are replaced.
  auto release = **u.check();

  std::string flipped = package;
  // The length stays 100000, so the download passes the size comparison and only the signature can
  // tell.
  flipped[5000] = 'y';
  server_->put("/pkg/plivor", flipped);
  auto downloaded = u.download(release, {});
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error(), "the update package's signature is rejected: The signature verification failed");

  publish("1.6.0", package, "stranger");
  downloaded = u.download(**u.check(), {});
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error(),
            "the update package's signature is rejected: The signature was created with a different key than the one "
            "provided");

  server_->set_mode({{"status", 404}});
  downloaded = u.download(release, {});
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error(), "Download request failed with status: 404 Not Found");

  // The legacy form is refused, as for the catalog.
  server_->set_mode(nlohmann::json::object());
  publish("1.6.0", package, "release", true);
  downloaded = u.download(**u.check(), {});
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error(), "the update package's signature is rejected: Unexpected signature algorithm");
}

// The feed's version number is only believed where the signature names it: an older package the
// same key signed, offered as a newer version, is refused, and so is a signature naming none.
TEST_F(UpdaterTest, RefusesAPackageSignedForAnotherVersion) {
  const std::string package(100000, 'o');
  const std::string refused =
      "the update package's signature is rejected: its trusted comment does not name the offered version as "
      "file:plivor-9.0.0";
  const struct {
    std::optional<std::string> signed_for;
    bool accepted;
  } cases[] = {{"1.4.0", false}, {"9.0.0.1", false}, {"9.0", false}, {"9.0.0", true}, {std::nullopt, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signed_for.value_or("the same"));
    publish("9.0.0", package, "release", false, c.signed_for);
    const Updater u = updater();
    auto downloaded = u.download(**u.check(), {});
    EXPECT_EQ(downloaded.has_value(), c.accepted);
    if (!downloaded) {
      EXPECT_EQ(downloaded.error(), refused);
    }
  }
  server_->put("/pkg/plivor", package);
  // Built by hand because publish always adds a hyphen and a version to the name. Here url and
  // signature stand at the top level of the feed, and the signed comment has the file name alone.
  nlohmann::json feed = {{"version", "9.0.0"},
                         {"url", server_->url("/pkg/plivor")},
                         {"signature", keys_->sign(package, "release", false, "timestamp:1\tfile:plivor\thashed")}};
  server_->put("/latest.json", feed.dump());
  const Updater u = updater();
  const auto unnamed = u.download(**u.check(), {});
  ASSERT_FALSE(unnamed);
  EXPECT_EQ(unnamed.error(), refused);
}

}  // namespace
}  // namespace plivor::app::updater
