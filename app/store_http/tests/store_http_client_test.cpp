#include "app/store_http/store_http_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/http_util/tests/standin_process.hpp"
#include "core/files/temp_dir.hpp"
#include "core/runtime/runtime.hpp"
#include "core/text/url/url.hpp"
#include "tools/source_dir/source_dir.hpp"

namespace plivor::app::store_http {
namespace {

namespace fs = std::filesystem;

// store_standin.py, which answers for the store's host and GitHub's four hosts.
class StoreStandIn {
 public:
  StoreStandIn()
      : process_({std::string(plivor::source_dir()) + "/app/store_http/tests/store_standin.py", "--dir",
                  work_.path().string()},
                 60000) {
    // The port comes from the process's first line: "ready 49152" leaves 49152 in port_, and a
    // line of another form makes the constructor throw.
    if (std::sscanf(process_.first_line().c_str(), "ready %d", &port_) != 1)
      throw std::runtime_error("the stand-in did not start: " + process_.first_line());
  }
  http_util::Seam seam() const {
    http_util::Seam seam{.connect_to = {}, .ca_file = (work_.path() / "ca.pem").string()};
    for (const char* host : {"store.plivor.invalid", "codeload.github.com", "raw.githubusercontent.com"})
      seam.connect_to.push_back(std::string(host) + ":443:127.0.0.1:" + std::to_string(port_));
    return seam;
  }
  void routes(const nlohmann::json& routes) const { std::ofstream(work_.path() / "routes.json") << routes.dump(); }
  // Whether a request for `path` has arrived.
  bool requested(std::string_view path) const {
    // Read from the start on each call; a log that does not exist yet has no lines and gives
    // false.
    std::ifstream in(work_.path() / "requests.log");
    for (std::string line; std::getline(in, line);)
      if (nlohmann::json::parse(line)["path"] == path) return true;
    return false;
  }
  fs::path folder() const { return work_.path(); }

 private:
  // Must stay above process_, whose start takes this path; the reverse order of destruction also
  // ends the process member before its folder goes.
  files::TempDir work_{"plivor-store-standin"};
  http_util::testing::StandInProcess process_;
  int port_ = 0;
};

// Dereferenced unchecked, so pass only text that parses.
text::Url url(std::string_view text) { return *text::parse_url(text); }

template <class Pred>
bool wait_for(Pred done) {
  // At most 600 pauses of 50 ms, about 30 s.
  for (int i = 0; i < 600; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// A slow transfer holds its own client only: a request to the same host kind is answered while
// it still runs, whether the slow one is a plugin download or a catalog fetch.
TEST(StoreHttpClient, AnswersARequestWhileASlowTransferRuns) {
  const StoreStandIn standin;
  // About 4 s of body, then the quick answers.
  const nlohmann::json slow = {{"size", 40 * 4096}, {"chunk", 4096}, {"pause_ms", 100}};
  standin.routes({{"codeload.github.com/o/r/zip/c", slow},
                  {"store.plivor.invalid/catalog-v1.json", slow},
                  {"raw.githubusercontent.com/o/r/c/theme.json", {{"body", "{}"}}},
                  {"store.plivor.invalid/items/plugin/clock.json", {{"body", "{\"id\":\"clock\"}"}}}});
  runtime::Runtime runtime;
  auto client = StoreHttpClient::create(runtime, "store.plivor.invalid", standin.seam());
  ASSERT_TRUE(client);

  struct Case {
    std::string slow_path;
    std::string slow_url;
    bool download;
    std::string quick_url;
  };
  const Case cases[] = {
      {"/o/r/zip/c", "https://codeload.github.com/o/r/zip/c", true, "https://raw.githubusercontent.com/o/r/c/theme.json"},
      {"/catalog-v1.json", "https://store.plivor.invalid/catalog-v1.json", false,
       "https://store.plivor.invalid/items/plugin/clock.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slow_url);
    fs::remove(standin.folder() / "requests.log");
    std::atomic<bool> slow_done = false;
    // If an assertion below returns early, this future's destructor still waits for the thread,
    // which uses the locals declared above it.
    auto slow_run = std::async(std::launch::async, [&] {
      bool ok = false;
      if (c.download) ok = (*client)->download_blocking(url(c.slow_url), standin.folder() / "a.zip", 1 << 20, {}).has_value();
      else ok = (*client)->get_blocking(url(c.slow_url), std::nullopt, 1 << 20).has_value();
      slow_done = true;
      return ok;
    });
    ASSERT_TRUE(wait_for([&] { return standin.requested(c.slow_path); }));
    auto quick = (*client)->get_blocking(url(c.quick_url), std::nullopt, 1 << 20);
    EXPECT_FALSE(slow_done) << "the quick request waited for the slow one";
    ASSERT_TRUE(quick) << quick.error().message();
    EXPECT_TRUE(std::holds_alternative<store::Fetched>(*quick));
    // Joins the transfer and checks that it succeeded too: its 163840 bytes fit the 1 MiB limit.
    EXPECT_TRUE(slow_run.get());
  }
}

}  // namespace
}  // namespace plivor::app::store_http
