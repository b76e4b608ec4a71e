/*
 * Tests how website icons are found, stored and logged, from the choice of pages to the scheduling
 * of runs. Small builders make the JSON routes that IconStandIn serves, the Run fixture adds an
 * empty cache folder and an event counter, and a seam sends the invented hosts to the local
 * server. A test sets its routes before a run, then judges that run by its files, its events, the
 * server's request log and the captured log lines.
 */
#include "app/icons/website_icons.hpp"

#include <deque>

#include <gtest/gtest.h>

#include "app/icons/tests/icon_standin.hpp"
#include "app/icons/website_icon_runs.hpp"
#include "core/files/read_file.hpp"
#include "core/logging/capture.hpp"

namespace plivor::app::icons {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Headers become an array of [name, value] pairs, which keeps their order and would allow
// duplicates. Starting from json::array() makes an answer without headers carry [] and not null.
json answer(int status, std::vector<std::pair<std::string, std::string>> headers, std::string body = "x") {
  json h = json::array();
  for (auto& [name, value] : headers) h.push_back({name, value});
  return {{"status", status}, {"headers", h}, {"body", body}};
}
// Gives the body as a size alone, so that a body as large as the icon limit need not be written
// into the routes file.
json sized(std::string type, std::size_t size, bool no_length = false) {
  json out = answer(200, {{"Content-Type", type}});
  out.erase("body");
  out["body_size"] = size;
  out["no_length"] = no_length;
  return out;
}
json redirect(std::string location, int status = 302) { return answer(status, {{"Location", location}}, ""); }

// Each event's fields come back as one line of JSON, so a test can match a part of it that spans
// several fields.
std::vector<std::string> messages(const logging::ScopedCapture& capture, std::string_view message) {
  std::vector<std::string> out;
  for (const auto& e : capture.find(icons_target, message)) out.push_back(e.fields.dump());
  return out;
}

// Host and path are joined without a space, "ico.icons.test/favicon.ico", unlike the route keys,
// which have one between them: "ico.icons.test /favicon.ico".
std::vector<std::string> hosts_asked(const testing::IconStandIn& standin) {
  std::vector<std::string> out;
  for (const auto& r : standin.requests()) out.push_back(r["host"].get<std::string>() + r["path"].get<std::string>());
  return out;
}

config::ShortcutEntry page(std::string url) {
  config::ShortcutEntry e;
  // The id must be made before the next line moves `url` away.
  e.id = "sc-" + url;
  e.url = std::move(url);
  return e;
}

TEST(WebsiteIcons, MediaTypesOfTheTable) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"image/png", "png"},          {" Image/PNG ; charset=x", "png"}, {"image/gif", "gif"},
      {"image/jpeg", "jpg"},         {"image/webp", "webp"},           {"IMAGE/X-ICON", "ico"},
      {"image/vnd.microsoft.icon", "ico"}, {"image/svg+xml", "svg"},   {"image/jpg", std::nullopt},
      {"text/html", std::nullopt},   {"", std::nullopt},               {"image/png\x7f", std::nullopt}};
  // "image/jpg" is not in the table although "image/jpeg" is, and the DEL byte at the end of the
  // last value makes the whole type invalid.
  for (const auto& [type, extension] : cases)
    EXPECT_EQ(website_icon_extension({{"Content-Type", type}}), extension) << type;
  EXPECT_EQ(website_icon_extension({}), std::nullopt);
}

TEST(WebsiteIcons, PagesAreTheUrlsOfEntriesThatAreNotSeparators) {
  config::ShortcutEntry separator = page("https://sep.example/");
  separator.separator = true;
  config::ShortcutEntry app;
  app.id = "a";
  app.desktop_id = "notes.desktop";
  config::ShortcutEntry broken = page("https://two.example/");
  broken.path = "/x";
  // The separator is left out although it has a URL, and the app because it has none. An entry
  // with both a URL and a path still counts, and the repeated page stays: duplicates are dealt
  // with in the run, not here.
  EXPECT_EQ(website_icon_pages({separator, app, page("https://one.example/"), broken, page("https://one.example/")}),
            (std::vector<std::string>{"https://one.example/", "https://two.example/", "https://one.example/"}));
}

struct Run : ::testing::Test {
  testing::IconStandIn standin;
  files::TempDir dir{"plivor-website-icons"};
  // Needs `dir` to be declared before it. The folder itself is not created here, since the tests
  // also check when a run creates it.
  fs::path folder = dir.path() / "cache" / "icons";
  int events = 0;
  // Captures `this` to count the events, and fails the test on an event of another name.
  IconEventEmitter emit = [this](std::string_view event) -> std::expected<void, std::string> {
    EXPECT_EQ(event, "shortcuts-changed");
    ++events;
    return {};
  };
  std::string b_host() const { return "127.0.0.1:" + std::to_string(standin.port_b()); }
  // A missing file reads as "<missing>", so a comparison fails with a clear text and not with an
  // exception.
  std::string file(std::string_view name) const { return files::read_file(folder / name).value_or("<missing>"); }
};

// One run over many hosts, each host standing for one rule. A page's origin is asked first, then
// its apple-touch-icon.png, then its favicon.ico, and the first acceptable image ends the search.
TEST_F(Run, PagesAndCandidatesInOrderWithTheirRules) {
  const std::string b = b_host();
  // Keys are "host /path". For ftp.icons.test the touch icon fails on its ftp target, and the
  // favicon's http target must be reached as https, since the seam maps port 443 alone. For
  // moved.icons.test the origin's redirect leads to server b, whose 404 page still makes b the
  // place to look for icons.
  json routes = {
      {"ico.icons.test /favicon.ico", answer(200, {{"Content-Type", "IMAGE/X-ICON"}}, "ICO")},
      {"png.icons.test /apple-touch-icon.png", answer(200, {{"Content-Type", "Image/PNG; charset=x"}}, "PNG")},
      {"moved.icons.test /", redirect("https://" + b + "/home", 301)},
      {b + " /home", answer(404, {})},
      {b + " /apple-touch-icon.png", answer(200, {{"Content-Type", "image/png"}}, "FROM-B")},
      {"ftp.icons.test /apple-touch-icon.png", redirect("ftp://ftp.icons.test/icon.png")},
      {"ftp.icons.test /favicon.ico", redirect("http://ftp.icons.test/real.ico")},
      {"ftp.icons.test /real.ico", answer(200, {{"Content-Type", "image/vnd.microsoft.icon"}}, "REAL")},
      {"creds.icons.test /apple-touch-icon.png", redirect("https://user:pw@creds.icons.test/x")},
      {"empty.icons.test /apple-touch-icon.png", answer(200, {{"Content-Type", "image/png"}}, "")},
      {"empty.icons.test /favicon.ico", sized("image/gif", website_icon_limit)},
      {"big.icons.test /apple-touch-icon.png", sized("image/png", website_icon_limit + 1)},
      {"big.icons.test /favicon.ico", sized("image/png", website_icon_limit + 1, true)},
      {"html.icons.test /apple-touch-icon.png", answer(200, {{"Content-Type", "text/html"}})},
      {"html.icons.test /favicon.ico", answer(200, {})},
      {"nolocation.icons.test /apple-touch-icon.png", answer(302, {})},
  };
  // Ten redirects are followed, an eleventh ends the candidate.
  for (int i = 0; i < 11; ++i) {
    // For the loop host, the touch icon leads to r1 and so on up to r10, which is ten redirects;
    // r10 then points to r11, the eleventh. The other host has the same chain, but its r10 answers
    // with the image.
    routes["loop.icons.test /" + std::string(i == 0 ? "apple-touch-icon.png" : "r" + std::to_string(i))] =
        redirect("/r" + std::to_string(i + 1));
    routes["ten.icons.test /" + std::string(i == 0 ? "apple-touch-icon.png" : "r" + std::to_string(i))] =
        i < 10 ? redirect("/r" + std::to_string(i + 1)) : answer(200, {{"Content-Type", "image/webp"}}, "TEN");
  }
  standin.set_routes(routes);
  const std::vector<std::string> hosts{"ico.icons.test",  "png.icons.test",  "moved.icons.test",     "ftp.icons.test",
                                       "creds.icons.test", "empty.icons.test", "big.icons.test",      "html.icons.test",
                                       "nolocation.icons.test", "loop.icons.test", "ten.icons.test"};
  std::vector<std::string> pages;
  for (const auto& host : hosts) pages.push_back("https://" + host + "/page");
  pages.push_back("http://ICO.icons.test/again");  // the same key: not fetched again in this run

  logging::ScopedCapture capture;
  const auto run = run_website_icon_fetcher(folder, pages, emit, standin.seam(hosts));
  // Names join the page's host and an extension taken from the media type, not from the address:
  // moved.icons.test keeps its own name though b served the image, and a favicon.ico sent as
  // image/gif is stored as .gif. The order is that of the pages.
  EXPECT_EQ(run.stored, (std::vector<std::string>{"ico.icons.test.ico", "png.icons.test.png", "moved.icons.test.png",
                                                  "ftp.icons.test.ico", "empty.icons.test.gif", "ten.icons.test.webp"}));
  // One event for the whole run, not one for each of the six icons.
  EXPECT_EQ(events, 1);
  EXPECT_EQ(file("ico.icons.test.ico"), "ICO");
  EXPECT_EQ(file("png.icons.test.png"), "PNG");
  EXPECT_EQ(file("moved.icons.test.png"), "FROM-B");
  EXPECT_EQ(file("ftp.icons.test.ico"), "REAL");
  // A body of exactly the limit is accepted; big.icons.test, one byte longer, is not.
  EXPECT_EQ(file("empty.icons.test.gif").size(), website_icon_limit);
  EXPECT_EQ(file("ten.icons.test.webp"), "TEN");

  const auto asked = hosts_asked(standin);
  // The origin first, then the moved site's candidates before the pinned host's.
  auto at = [&](const std::string& what) { return std::find(asked.begin(), asked.end(), what) - asked.begin(); };
  EXPECT_LT(at("moved.icons.test/"), at(b + "/home"));
  EXPECT_LT(at(b + "/home"), at(b + "/apple-touch-icon.png"));
  // The pinned host's own candidates come after those of b, and b's touch icon had already ended
  // the search.
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "moved.icons.test/apple-touch-icon.png"), 0);
  // The second page with the same key asked nothing, and the stored page's favicon was not tried.
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "ico.icons.test/"), 1);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "png.icons.test/favicon.ico"), 0);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "loop.icons.test/r11"), 0);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "loop.icons.test/r10"), 1);

  const auto failed = messages(capture, "website icon request failed");
  auto has = [](const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(part) != std::string::npos; });
  };
  // The line names the candidate's first address, not r10, where the chain broke. These matches
  // need "url" directly followed by "error", so a field added between them breaks the test.
  EXPECT_TRUE(has(failed, R"("url":"https://loop.icons.test/apple-touch-icon.png","error":"website icon redirect limit exceeded")"));
  EXPECT_TRUE(has(failed, R"("url":"https://ftp.icons.test/apple-touch-icon.png","error":"website icon redirect must be an HTTP(S) URL without credentials")"));
  EXPECT_TRUE(has(failed, R"("url":"https://creds.icons.test/apple-touch-icon.png","error":"website icon redirect must be an HTTP(S) URL without credentials")"));
  // The error texts are those of read_body_limited with the label "website icon". The two answers
  // of big.icons.test differ in no_length and yet end in the same text.
  const auto rejected = messages(capture, "website icon body rejected; trying the next candidate");
  EXPECT_TRUE(has(rejected, R"("url":"https://empty.icons.test/apple-touch-icon.png","error":"website icon was empty or exceeded the size limit")"));
  EXPECT_TRUE(has(rejected, R"("url":"https://big.icons.test/apple-touch-icon.png","error":"website icon exceeded the size limit")"));
  EXPECT_TRUE(has(rejected, R"("url":"https://big.icons.test/favicon.ico","error":"website icon exceeded the size limit")"));
  // A redirect without a Location is no transport failure: it is reported as a plain response with
  // its status. The braces in the pattern make it match the complete set of fields.
  EXPECT_TRUE(has(messages(capture, "website icon not available"),
                  R"({"url":"https://nolocation.icons.test/apple-touch-icon.png","status":"302 Found"})"));
  // A type outside the table is skipped without a line of its own.
  for (const auto& e : capture.events()) EXPECT_EQ(e.fields.dump().find("html.icons.test/favicon"), std::string::npos);
  EXPECT_EQ(messages(capture, "cached a website icon").size(), 6u);

  // Every page with an icon is left out of the next run: no request, no event.
  const std::size_t before = standin.requests().size();
  std::vector<std::string> cached_pages;
  // Cuts at the last dot, because the host has dots of its own: "ico.icons.test.ico" gives
  // "ico.icons.test".
  for (const auto& name : run.stored) cached_pages.push_back("https://" + name.substr(0, name.rfind('.')) + "/");
  EXPECT_TRUE(run_website_icon_fetcher(folder, cached_pages, emit, standin.seam(hosts)).stored.empty());
  EXPECT_EQ(standin.requests().size(), before);
  EXPECT_EQ(events, 1);
}

TEST_F(Run, ARunWithNothingMissingOrNoCacheFolderSendsNoRequest) {
  EXPECT_TRUE(run_website_icon_fetcher(folder, {}, emit, standin.seam({})).stored.empty());
  EXPECT_FALSE(fs::exists(folder.parent_path())) << "nothing is created without a page";
  // The cache folder cannot be made below a regular file: the run ends before any request.
  std::ofstream(dir.path() / "cache") << "file";
  logging::ScopedCapture capture;
  EXPECT_TRUE(run_website_icon_fetcher(folder, {"https://ico.icons.test/"}, emit, standin.seam({"ico.icons.test"})).stored.empty());
  // The failure is logged once and shows in the result only as an empty list of stored icons.
  EXPECT_EQ(messages(capture, "cannot create the icon cache").size(), 1u);
  EXPECT_TRUE(standin.requests().empty());
  EXPECT_EQ(events, 0);
}

TEST_F(Run, RunsNeverOverlapAndAWaitingRunTakesTheNewestPages) {
  standin.set_routes({{"one.icons.test /favicon.ico", answer(200, {{"Content-Type", "image/png"}}, "1")},
                      {"three.icons.test /favicon.ico", answer(200, {{"Content-Type", "image/png"}}, "3")}});
  // Jobs are kept here and not run, so the test decides when a run begins and can call start while
  // one is pending.
  std::deque<std::function<void()>> jobs;
  auto runs = WebsiteIconRuns::create(folder, emit, [&](std::function<void()> job) { jobs.push_back(std::move(job)); },
                                      standin.seam({"one.icons.test", "two.icons.test", "three.icons.test"}));
  runs->start({});
  EXPECT_TRUE(jobs.empty()) << "no page, no run";
  // The first call queues a job for page one. The second leaves page two waiting, and the third
  // replaces it with page three.
  runs->start({page("https://one.icons.test/")});
  runs->start({page("https://two.icons.test/")});
  runs->start({page("https://three.icons.test/")});
  ASSERT_EQ(jobs.size(), 1u) << "one run at a time";
  // The job is called in place and removed afterwards. A deque keeps references to its elements
  // valid across push_back, so the running job would survive another one being queued behind it.
  jobs.front()();
  jobs.pop_front();
  runs->wait_idle();
  // The waiting pages were handled inside the same job: no second one was queued, yet both icons
  // are there.
  EXPECT_TRUE(jobs.empty());
  EXPECT_EQ(file("one.icons.test.png"), "1");
  EXPECT_EQ(file("three.icons.test.png"), "3");
  const auto asked = hosts_asked(standin);
  // Page two was replaced before its turn, so its host was not asked at all.
  EXPECT_EQ(std::count_if(asked.begin(), asked.end(), [](const auto& a) { return a.starts_with("two."); }), 0);
  // One event for each of the two runs, since both stored an icon.
  EXPECT_EQ(events, 2);
  // The icon of page one is already cached, but a job is queued all the same: start does not look
  // into the folder. The job is not run here.
  runs->start({page("https://one.icons.test/")});
  ASSERT_EQ(jobs.size(), 1u) << "a new run once the last one ended";
}

}  // namespace
}  // namespace plivor::app::icons
