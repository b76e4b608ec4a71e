/*
 * Runs the update check and the installation against a local HTTPS server with a real signing key,
 * and records what the rest of the program is asked to do. A test publishes a feed, calls a
 * command or check_for_update, and then compares the answer with the recorded steps, the progress
 * events and the log. The server and the key are shared by the whole suite, while the services and
 * the flags that make single steps fail are new for each test. Even an installation that gets
 * through all its steps answers with an error here, because the recording installer returns.
 */
#include "app/commands/update.hpp"

#include <gtest/gtest.h>

#include <sodium.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/commands/app_state.hpp"
#include "app/commands/tests/call_now.hpp"
#include "app/http_util/tests/https_standin.hpp"
#include "core/logging/capture.hpp"
#include "core/minisign/tests/minisign_cli.hpp"

namespace plivor::app::commands {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Looked up in the log by two tests: it must be absent after a good download and appear once, as a
// warning, after a bad one.
constexpr std::string_view download_failed = "update download or signature check failed; nothing was changed";

// The release server, the signing key and a stand-in for the rest of the program: what it was
// asked to do, in order.
class InstallUpdate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new http_util::testing::HttpsStandIn();
    keys_ = new minisign::testing::MinisignCli();
    keys_->make_key("release");
  }
  static void TearDownTestSuite() {
    delete server_;
    delete keys_;
  }

  InstallUpdate() {
    // The server outlives the single test, so its mode is set again and its request list emptied;
    // requests left from an earlier test would spoil the counts.
    server_->set_mode({{"chunk", 65536}});
    server_->clear_requests();
    app->data_dir = "/nowhere";
    state.manage(app);
    // Used when the override is blank. The ending .invalid is reserved, so no real host can
    // answer.
    services->config.endpoints = {"https://releases.plivor.invalid/latest.json"};
    services->config.pubkey = keys_->pub_file("release");
    services->config.current_version = "1.5.0";
    services->config.ca_file = server_->ca_file();
    services->installer = installer;
    services->runtime = &runtime;
    // Can be called from a runtime thread while the test waits, hence the lock around both lists.
    services->emit = [this](std::string_view event, const ordered_json& payload) {
      std::lock_guard lock(mutex);
      EXPECT_EQ(event, "update-progress");
      steps.push_back("progress " + payload.dump());
      progress.push_back(payload);
    };
    services->stop_plugins = [this]() -> boost::asio::awaitable<void> {
      record("plugins stopped");
      co_return;
    };
    // With post_fails the job is refused; with drop_job it is accepted, reported as posted and
    // destroyed without having run. Otherwise it runs on a thread of its own that is joined at
    // once, so it has finished when this returns.
    services->post_to_main = [this](std::function<void()> job) -> std::expected<void, std::string> {
      if (post_fails) return std::unexpected(std::string("the main loop is gone"));
      if (!drop_job) std::thread(std::move(job)).join();
      return {};
    };
    services->release_native_state = [this]() -> std::expected<void, std::string> {
      // Recorded before the failure is decided, so a release that fails still counts as a step
      // taken.
      record("native state released");
      if (release_fails) return std::unexpected(std::string("cannot release the strut"));
      return {};
    };
    services->environment = [this](std::string_view name) -> std::optional<std::string> {
      EXPECT_EQ(name, "PLIVOR_UPDATE_ENDPOINT");
      return endpoint;
    };
    state.manage(services);
    bind_update_commands(dispatcher);
  }

  void record(std::string step) {
    std::lock_guard lock(mutex);
    steps.push_back(std::move(step));
  }

  // Serves the package and a feed that points to it. The signature covers exactly these bytes, so
  // a test that puts other bytes at the same path afterwards gets a mismatch.
  static void publish(const std::string& version, const std::string& package) {
    server_->put("/pkg/plivor", package);
    // A release's signature names its version.
    const std::string signature = keys_->sign(package, "release", false, "timestamp:1\tfile:plivor-" + version);
    const json feed = {{"version", version},
                       {"notes", "n"},
                       {"pub_date", "2026-12-01T00:00:00Z"},
                       {"platforms",
                        {{"linux-x86_64", {{"url", server_->url("/pkg/plivor")}, {"signature", signature}}}}}};
    server_->put("/latest.json", feed.dump());
  }

  CommandResult install(const std::string& expected) {
    return commands::testing::call_now(dispatcher, state, "bar", "install_update", {{"expectedVersion", expected}});
  }

  // Progress entries are left out because their number depends on how the data arrives; what
  // remains is the fixed order of the shutdown steps.
  std::vector<std::string> taken_steps() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& s : steps)
      if (!s.starts_with("progress")) out.push_back(s);
    return out;
  }

  static inline http_util::testing::HttpsStandIn* server_ = nullptr;
  static inline minisign::testing::MinisignCli* keys_ = nullptr;

  runtime::Runtime runtime{{1, 1}};
  std::shared_ptr<AppState> app = std::make_shared<AppState>();
  std::shared_ptr<UpdateServices> services = std::make_shared<UpdateServices>();
  std::shared_ptr<updater::RecordingInstaller> installer = std::make_shared<updater::RecordingInstaller>();
  host::StateRegistry state;
  Dispatcher dispatcher{{}};
  // Guards steps and progress while a command runs. Tests read progress without it, but only after
  // the call has returned.
  std::mutex mutex;
  std::vector<std::string> steps;
  std::vector<ordered_json> progress;
  // Reads server_ while the fixture is built, which works because SetUpTestSuite runs before the
  // first test object exists.
  std::optional<std::string> endpoint = server_->url("/latest.json");
  bool post_fails = false, drop_job = false, release_fails = false;
};

TEST_F(InstallUpdate, DownloadsWithProgressThenStopsReleasesAndInstalls) {
  // 1024 * 1024 + 5 = 1048581 bytes, the figure both counters must show in the last event.
  const std::string package(1024 * 1024 + 5, 'p');
  publish("1.6.0", package);
  logging::ScopedCapture capture;
  auto answer = install("1.6.0");
  ASSERT_FALSE(answer);
  // An installer that returns has not replaced the running program, so the command reports this
  // even though nothing failed before.
  EXPECT_EQ(answer.error(), "the installer did not take over; restart plivor");
  EXPECT_EQ(taken_steps(), (std::vector<std::string>{"plugins stopped", "native state released"}));
  EXPECT_EQ(installer->received, package);
  ASSERT_GE(progress.size(), 2u);
  // Leaves out the last event, which is sent at the end however few bytes came since the one
  // before. The others must lie at least 262144 bytes apart, a quarter of 1 MiB, so small chunks
  // do not flood the bar with events.
  for (std::size_t i = 0; i + 1 < progress.size(); ++i) {
    EXPECT_FALSE(progress[i]["finished"].get<bool>());
    EXPECT_EQ(progress[i]["total"], package.size());
    if (i > 0) {
      EXPECT_GE(progress[i]["received"].get<std::uint64_t>() - progress[i - 1]["received"].get<std::uint64_t>(), 262144u);
    }
  }
  EXPECT_EQ(progress.back().dump(), R"({"received":1048581,"total":1048581,"finished":true})");
  // Given back although the call ended in an error; otherwise every later attempt would be told
  // that an update is running.
  EXPECT_FALSE(app->update_running.load());
  EXPECT_TRUE(capture.find(update_target, download_failed).empty());
  // The package was asked for as a binary, by plivor.
  const auto requests = server_->requests();
  // The feed comes first and the package second, so index 1 below is the download.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1]["headers"]["accept"], "application/octet-stream");
  EXPECT_EQ(requests[1]["headers"]["user-agent"], "plivor/1.5.0");
}

TEST_F(InstallUpdate, ABadPackageChangesNothing) {
  const std::string package(300000, 'p');
  publish("1.6.0", package);
  // One byte changes and the length stays the same, so the size gives nothing away and the
  // signature check has to notice it.
  std::string flipped = package;
  flipped[1234] = 'q';
  server_->put("/pkg/plivor", flipped);
  logging::ScopedCapture capture;
  auto answer = install("1.6.0");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "the update package's signature is rejected: The signature verification failed");
  const auto warned = capture.find(update_target, download_failed);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, logging::Level::warn);
  EXPECT_EQ(*warned[0].field("error"), answer.error());
  EXPECT_TRUE(taken_steps().empty()) << "no plugin was stopped";
  // Data can be reported before the signature is checked, so progress may exist, but a rejected
  // package must never be called finished.
  for (const auto& p : progress) EXPECT_FALSE(p["finished"].get<bool>());
  EXPECT_EQ(installer->calls, 0);
  EXPECT_FALSE(app->update_running.load());
}

TEST_F(InstallUpdate, TheReleaseMustBeTheOneTheUserSaw) {
  // The feed offers 1.6.1 while the user agreed to 1.6.0, so the call ends before the download.
  publish("1.6.1", "package");
  EXPECT_EQ(install("1.6.0").error(), "the release changed since the last check (expected 1.6.0); check again");
  publish("1.5.0", "package");  // nothing newer
  // The expected version equals the one in the feed, but 1.5.0 is also the running version. No
  // release is on offer, and the answer is the same as for a changed one.
  EXPECT_EQ(install("1.5.0").error(), "the release changed since the last check (expected 1.5.0); check again");
  // Two calls made one feed request each, which leaves none for the package.
  EXPECT_EQ(server_->requests().size(), 2u) << "nothing was downloaded";
  // One installation at a time: a running one makes the next call wait for nothing.
  app->update_running = true;
  // The refused call must leave the flag as it found it. If it cleared the flag, a third call
  // could start beside the first.
  EXPECT_EQ(install("1.5.0").error(), "an update is already running");
  EXPECT_TRUE(app->update_running.load()) << "the running call keeps its flag";
  app->update_running = false;
}

TEST_F(InstallUpdate, TheEndpointOverride) {
  publish("1.6.0", "package");
  endpoint = "   ";  // blank: the configured endpoint, which never resolves
  // One capture spans all the checks, so the total of 1 further down means that only the failed
  // connection was logged and neither refused setting added an event.
  logging::ScopedCapture capture;
  auto checked = runtime.spawn(check_for_update(*services)).wait();
  ASSERT_FALSE(checked);
  EXPECT_EQ(capture.find(update_target, "update check failed; the bar keeps running \xE2\x80\x94 check the connection or "
                                        "PLIVOR_UPDATE_ENDPOINT").size(),
            1u);
  endpoint = "not a url";
  checked = runtime.spawn(check_for_update(*services)).wait();
  ASSERT_FALSE(checked);
  EXPECT_TRUE(checked.error().starts_with("PLIVOR_UPDATE_ENDPOINT is not a URL: ")) << checked.error();
  // The expected message quotes the address without the blanks, so the override is trimmed before
  // use; the last check does the same with a newline. Plain http is refused even for the loopback
  // address.
  endpoint = " http://127.0.0.1:9/latest.json ";
  checked = runtime.spawn(check_for_update(*services)).wait();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(),
            "the update endpoint `http://127.0.0.1:9/latest.json` is refused: insecure transport is not allowed, use https");
  EXPECT_EQ(capture.events().size(), 1u) << "a refused configuration is not logged";
  endpoint = " " + server_->url("/latest.json") + "\n";
  checked = runtime.spawn(check_for_update(*services)).wait();
  ASSERT_TRUE(checked) << checked.error();
  // There are two layers: checked tells whether the check worked, and *checked is empty when there
  // is nothing newer.
  ASSERT_TRUE(*checked);
  EXPECT_EQ((*checked)->version_text, "1.6.0");
}

TEST_F(InstallUpdate, TheConnectionAdviceOnlyWhenTheFeedWasNotReached) {
  const std::string advice = "update check failed; the bar keeps running \xE2\x80\x94 check the connection or PLIVOR_UPDATE_ENDPOINT";
  // This text is the beginning of the other one. The zero expected for it in the first case holds
  // only because find does not match on a mere beginning.
  const std::string plain = "update check failed; the bar keeps running";
  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool advised;
  };
  const std::vector<Case> cases = {
      {"nothing listens", [this] { endpoint = "https://127.0.0.1:9/latest.json"; }, true},
      {"no Linux package", [] {
         server_->put("/latest.json", json({{"version", "1.6.0"}, {"platforms", {{"darwin-aarch64", {{"url", "https://x.invalid/p"}, {"signature", "s"}}}}}}).dump());
       }, false},
      {"not a feed", [] { server_->put("/latest.json", "<html>"); }, false},
  };
  for (const auto& c : cases) {
    // Set back before arrange runs, since the first case points the endpoint at a port where
    // nothing listens and the later ones need the server again.
    endpoint = server_->url("/latest.json");
    c.arrange();
    logging::ScopedCapture capture;
    auto checked = runtime.spawn(check_for_update(*services)).wait();
    ASSERT_FALSE(checked) << c.what;
    EXPECT_EQ(capture.find(update_target, advice).size(), c.advised ? 1u : 0u) << c.what << ": " << checked.error();
    EXPECT_EQ(capture.find(update_target, plain).size(), c.advised ? 0u : 1u) << c.what;
  }
}

TEST_F(InstallUpdate, CheckOffersANewerReleaseOnceItsNoticeCanShow) {
  int prepared = 0;
  std::optional<std::string> cannot_prepare;
  // The lambda refers to locals of this test, so the calls that use it must finish before the test
  // ends. It stays stored in services meanwhile, which keeps its captures alive while the
  // coroutine runs.
  services->ensure_notifications = [&]() -> boost::asio::awaitable<std::expected<void, std::string>> {
    ++prepared;
    if (cannot_prepare) co_return std::unexpected(*cannot_prepare);
    co_return std::expected<void, std::string>();
  };
  auto check = [&] { return commands::testing::call_now(dispatcher, state, "bar", "check_update", json::object()); };
  // Builds the flat form of the feed, with url and signature at the top level instead of under
  // platforms. The signature is no real one, which does not matter because a check downloads no
  // package.
  auto feed = [](json doc) {
    doc["url"] = server_->url("/pkg/plivor");
    doc["signature"] = "s";
    server_->put("/latest.json", doc.dump());
  };
  logging::ScopedCapture capture;
  feed({{"version", "1.5.0"}});
  auto answer = check();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(prepared, 0) << "no window for a current version";
  // The first offer keeps the date with its own offset of +01:00. The second has neither notes nor
  // date and gets null for both; as a pre-release of 2.0.0 it still counts as newer than 1.5.0.
  const std::pair<json, std::string> offers[] = {
      {{{"version", "1.6.0"}, {"notes", "n"}, {"pub_date", "2026-12-01T00:00:00+01:00"}},
       R"({"version":"1.6.0","notes":"n","date":"2026-12-01T00:00:00+01:00","installer":"app"})"},
      {{{"version", "2.0.0-rc.1"}}, R"({"version":"2.0.0-rc.1","notes":null,"date":null,"installer":"app"})"},
  };
  for (const auto& [doc, offer] : offers) {
    feed(doc);
    answer = check();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->dump(), offer);
  }
  EXPECT_EQ(prepared, 2);
  EXPECT_EQ(capture.find(update_target, "a newer plivor release is available").size(), 2u);
  // The feed still offers 2.0.0-rc.1, so a release is found and only its notice fails. The command
  // then answers with an error instead of an offer that could not be shown.
  cannot_prepare = "failed to create `notifications` surface";
  answer = check();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "Cannot show the update notification: failed to create `notifications` surface; check again or restart plivor");
  EXPECT_EQ(capture.find(update_target, "failed to prepare the application update notification").size(), 1u);
  endpoint = "http://127.0.0.1:9/latest.json";
  EXPECT_EQ(check().error(),
            "the update endpoint `http://127.0.0.1:9/latest.json` is refused: insecure transport is not allowed, use https");
}

// Each failure comes one step later than the one before: the job is not accepted, is dropped, runs
// but cannot release the native state, and at last the installer fails. Every call after the first
// also shows that the one before gave back the running flag, or it would be refused at once.
TEST_F(InstallUpdate, FailuresAfterThePluginsStopped) {
  publish("1.6.0", "package");
  post_fails = true;
  EXPECT_EQ(install("1.6.0").error(), "the main loop is gone");
  post_fails = false;
  drop_job = true;
  // Posting succeeded, so the command is waiting for a result when the job is destroyed. It must
  // notice this and not wait forever.
  EXPECT_EQ(install("1.6.0").error(), "the main thread dropped the shutdown result");
  drop_job = false;
  release_fails = true;
  EXPECT_EQ(install("1.6.0").error(), "cannot release the strut");
  release_fails = false;
  class Failing final : public updater::Installer {
    std::expected<void, std::string> install(std::string) override { return std::unexpected(std::string("disk full")); }
  };
  services->installer = std::make_shared<Failing>();
  // Started only now, so the single error expected below belongs to the installer and not to the
  // earlier failures.
  logging::ScopedCapture capture;
  EXPECT_EQ(install("1.6.0").error(), "disk full");
  const auto logged = capture.find(update_target, "the update could not be installed");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, logging::Level::error);
  EXPECT_FALSE(app->update_running.load());
}

}  // namespace
}  // namespace plivor::app::commands
