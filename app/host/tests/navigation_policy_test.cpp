#include "app/host/navigation_policy.hpp"

#include <gtest/gtest.h>

namespace {

using namespace plivor::app::host;

TEST(NavigationPolicy, TopPageStaysOnTheAppOriginAndFramesOnLoopback) {
  struct Case {
    Navigation kind;
    const char* url;
    Verdict verdict;
  } cases[] = {
      {Navigation::other, "plivor://localhost/index.html", Verdict::allow},
      {Navigation::other, "plivor://localhost/", Verdict::allow},
      {Navigation::other, "plivor://localhost:8080/index.html", Verdict::refuse},
      {Navigation::other, "plivor://evil/index.html", Verdict::refuse},
      {Navigation::other, "plivor://user@localhost/", Verdict::refuse},
      // srcdoc and blank frames share the page's origin.
      {Navigation::other, "about:srcdoc", Verdict::refuse},
      {Navigation::other, "about:blank", Verdict::refuse},
      {Navigation::other, "http://127.0.0.1:8123/player", Verdict::allow},
      {Navigation::other, "https://example.com/", Verdict::refuse},  // a script is not a link
      {Navigation::other, "file:///etc/passwd", Verdict::refuse},
      {Navigation::other, "asset://localhost/home/u/.plivor/data/p/page.html", Verdict::refuse},
      {Navigation::other, "data:text/html,<p>", Verdict::refuse},
      {Navigation::link, "https://example.com/", Verdict::open_in_browser},
      {Navigation::link, "http://example.com/a?b#c", Verdict::open_in_browser},
      {Navigation::link, "javascript:alert(1)", Verdict::refuse},
      {Navigation::link, "mailto:a@example.com", Verdict::refuse},
      {Navigation::link, "plivor://localhost/settings", Verdict::allow},
      {Navigation::new_window, "https://example.com/", Verdict::open_in_browser},
      {Navigation::new_window, "plivor://localhost/index.html", Verdict::refuse},
      {Navigation::new_window, "about:blank", Verdict::refuse},
      {Navigation::page, "plivor://localhost/index.html", Verdict::allow},
      {Navigation::page, "http://127.0.0.1:8123/evil", Verdict::refuse},
      {Navigation::page, "plivor://localhost:8080/", Verdict::refuse},
      {Navigation::frame, "http://127.0.0.1:8123/player", Verdict::allow},
      {Navigation::frame, "http://127.0.0.1/player", Verdict::refuse},  // another port
      {Navigation::frame, "http://127.0.0.1:8124/player", Verdict::refuse},
      // Nothing is even asked of another loopback port, whatever starts the navigation.
      {Navigation::other, "http://127.0.0.1:9999/", Verdict::refuse},
      {Navigation::other, "http://127.0.0.1/", Verdict::refuse},
      {Navigation::link, "http://127.0.0.1:8123/player", Verdict::allow},
      {Navigation::frame, "http://127.0.0.1.evil.com/player", Verdict::refuse},
      {Navigation::frame, "http://127.0.0.1:80x/", Verdict::refuse},
      {Navigation::frame, "https://127.0.0.1:8123/", Verdict::refuse},
      {Navigation::frame, "plivor://localhost/index.html", Verdict::refuse},  // a same-origin frame
  };
  for (const auto& c : cases)
    EXPECT_EQ(judge_navigation(c.kind, c.url, "http://127.0.0.1:8123/"), c.verdict) << static_cast<int>(c.kind) << " " << c.url;
}

TEST(NavigationPolicy, WithoutAFrameOriginNoFrameLoadsAndAfterItsPageTheWindowTakesNoOther) {
  EXPECT_EQ(judge_navigation(Navigation::frame, "http://127.0.0.1:8123/player", ""), Verdict::refuse);
  EXPECT_EQ(judge_navigation(Navigation::other, "http://127.0.0.1:8123/player", ""), Verdict::refuse);
  EXPECT_EQ(judge_navigation(Navigation::page, "plivor://localhost/index.html", "", true), Verdict::allow);
  EXPECT_EQ(judge_navigation(Navigation::page, "plivor://localhost/index.html", "", false), Verdict::refuse);
  // The navigation itself stays allowed: the same document's fragments and frames need it.
  EXPECT_EQ(judge_navigation(Navigation::other, "plivor://localhost/index.html#x", "", false), Verdict::allow);
}

TEST(NavigationPolicy, TheEmbedPagesPlayerLoadsAndNothingElseOverHttps) {
  constexpr const char* embed = "http://127.0.0.1:8123/";
  struct Case {
    Navigation kind;
    const char* url;
    const char* referer;
    Verdict verdict;
  } cases[] = {
      // The player the embed page frames: its Referer is the page's origin before the request and
      // the application's once the provider identity stamped it.
      {Navigation::other, "https://player.example/embed/1", "http://127.0.0.1:8123/", Verdict::allow},
      {Navigation::frame, "https://player.example/embed/1", "https://plivor.localhost/", Verdict::allow},
      {Navigation::frame, "https://player.example/embed/1", "http://127.0.0.1:8123/", Verdict::allow},
      // Another page's frame, one the player frames, or a frame sent without a Referer.
      {Navigation::other, "https://player.example/embed/1", "https://player.example/", Verdict::refuse},
      {Navigation::other, "https://ads.example/x", "https://player.example/embed/1", Verdict::refuse},
      {Navigation::other, "https://player.example/embed/1", "", Verdict::refuse},
      {Navigation::other, "https://player.example/embed/1", "http://127.0.0.1:8124/", Verdict::refuse},
      {Navigation::other, "https://player.example/embed/1", "http://127.0.0.1:8123", Verdict::refuse},
      {Navigation::other, "https://player.example/embed/1", "plivor://localhost/index.html", Verdict::refuse},
      // Over https only, and never as the window's page.
      {Navigation::other, "http://player.example/embed/1", "http://127.0.0.1:8123/", Verdict::refuse},
      {Navigation::frame, "data:text/html,<p>", "http://127.0.0.1:8123/", Verdict::refuse},
      {Navigation::frame, "https:player.example", "http://127.0.0.1:8123/", Verdict::refuse},
      {Navigation::page, "https://player.example/embed/1", "https://plivor.localhost/", Verdict::refuse},
      // A link in the embed page still goes to the browser.
      {Navigation::link, "https://player.example/watch", "http://127.0.0.1:8123/", Verdict::open_in_browser},
  };
  for (const auto& c : cases)
    EXPECT_EQ(judge_navigation(c.kind, c.url, embed, true, c.referer), c.verdict)
        << static_cast<int>(c.kind) << " " << c.url << " from " << c.referer;
  // Without an embed server no player loads, whatever the Referer.
  EXPECT_EQ(judge_navigation(Navigation::frame, "https://player.example/embed/1", "", true, "https://plivor.localhost/"),
            Verdict::refuse);
}

}  // namespace
