#include "app/lifecycle/memory_probe.hpp"
#include "app/lifecycle/runtime_check.hpp"
#include "app/lifecycle/startup.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/files/temp_dir.hpp"
#include "core/logging/capture.hpp"

namespace lifecycle = plivor::app::lifecycle;
namespace logging = plivor::logging;
using lifecycle::FourPartVersion;

TEST(Startup, DataFolderAndProvisionSwitch) {
  EXPECT_EQ(*lifecycle::data_folder("/h", "/acct"), std::filesystem::path("/h/.plivor"));
  EXPECT_EQ(*lifecycle::data_folder("", "/acct"), std::filesystem::path("/acct/.plivor"));
  EXPECT_EQ(*lifecycle::data_folder(nullptr, "/acct"), std::filesystem::path("/acct/.plivor"));
  EXPECT_EQ(lifecycle::data_folder(nullptr, nullptr).error(), "could not determine home directory");
  EXPECT_EQ(lifecycle::data_folder("", "").error(), "could not determine home directory");

  const auto check = [](std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return lifecycle::has_provision_switch(argv);
  };
  EXPECT_TRUE(check({"plivor", "x", "--provision"}));
  EXPECT_TRUE(check({"--provision"}));
  EXPECT_FALSE(check({"plivor", "--Provision", "--provision=1", "-provision", "\xff"}));
}

TEST(Startup, SdkFolderAndBuiltinIds) {
  plivor::files::TempDir dir;
  EXPECT_EQ(lifecycle::sdk_folder("/nowhere", dir.path()), std::filesystem::path("/nowhere"));
  EXPECT_EQ(lifecycle::sdk_folder(nullptr, dir.path()), std::nullopt);
  EXPECT_EQ(lifecycle::sdk_folder(nullptr, std::nullopt), std::nullopt);
  std::filesystem::create_directories(dir.path() / "sdk/python");
  EXPECT_EQ(lifecycle::sdk_folder(nullptr, dir.path()), dir.path() / "sdk/python");

  const auto plugins = dir.path() / "plugins";
  for (const char* name : {"zeta", "alpha", "Beta"}) std::filesystem::create_directories(plugins / name);
  std::ofstream(plugins / "file");
  std::filesystem::create_directory_symlink(plugins / "alpha", plugins / "link");
  EXPECT_EQ(lifecycle::builtin_plugin_ids(plugins), (std::set<std::string>{"Beta", "alpha", "zeta"}));
  EXPECT_TRUE(lifecycle::builtin_plugin_ids(dir.path() / "missing").empty());
}

TEST(Startup, StoreEndpoint) {
  const struct {
    const char* env;
    std::string result;  // the URL, or the error
  } cases[] = {
      {nullptr, "https://store.plivor.dev/"},
      {" \t\n", "https://store.plivor.dev/"},
      {"\xff", "https://store.plivor.dev/"},
      {" https://example.test/store?x=1#top ", "https://example.test/store/"},
      {"https://example.test", "https://example.test/"},
      {"http://example.test/", "PLIVOR_STORE_ENDPOINT must use https (got http); plain http is for debug builds"},
      {"https:/path/", "PLIVOR_STORE_ENDPOINT has no host"},
  };
  for (const auto& c : cases) {
    const auto endpoint = lifecycle::store_endpoint(c.env);
    EXPECT_EQ(endpoint ? endpoint->url : endpoint.error(), c.result) << (c.env ? c.env : "(unset)");
  }
  EXPECT_EQ(lifecycle::store_endpoint("https://example.test:8443/a")->host, "example.test");
  EXPECT_TRUE(lifecycle::store_endpoint("not a url").error().starts_with("PLIVOR_STORE_ENDPOINT is not a URL: "));
}

TEST(Startup, SettingsTitle) {
  EXPECT_EQ(lifecycle::settings_title({}), "Settings \u2013 plivor");
  EXPECT_EQ(lifecycle::settings_title({{"settings.title", "Einstellungen"}}), "Einstellungen \u2013 plivor");
}

TEST(MemoryProbe, ParseAndFlyoutLine) {
  const std::string wrong =
      "PLIVOR_MEMORY_PROBE must be observe, no-events, no-state, no-dom or no-clocks; unset it for normal operation";
  EXPECT_EQ(*lifecycle::mode_from_env(nullptr), lifecycle::Mode::none);
  EXPECT_EQ(*lifecycle::mode_from_env("no-events"), lifecycle::Mode::no_events);
  EXPECT_EQ(*lifecycle::mode_from_env("no-clocks"), lifecycle::Mode::no_clocks);
  for (const char* bad : {"", "observe ", "Observe", "none"}) EXPECT_EQ(lifecycle::mode_from_env(bad).error(), wrong) << bad;
  EXPECT_EQ(lifecycle::mode_from_env("\xfe").error(), "PLIVOR_MEMORY_PROBE must contain valid Unicode");
  EXPECT_EQ(lifecycle::mode_name(lifecycle::Mode::no_dom), "no-dom");

  logging::ScopedCapture capture;
  lifecycle::log_memory_probe_flyout(lifecycle::Mode::none, "open", 1, "a");
  lifecycle::log_memory_probe_flyout(lifecycle::Mode::observe, "clear-scheduled", 7, std::nullopt);
  lifecycle::log_memory_probe_flyout(lifecycle::Mode::observe, "open", 8, "p/t");
  const auto lines = capture.find(lifecycle::memory_probe_target, "memory probe flyout");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].field("tile"), nullptr);
  EXPECT_EQ(*lines[0].field("generation"), 7);
  EXPECT_EQ(*lines[1].field("tile"), "p/t");
  EXPECT_EQ(*lines[1].field("mode"), "observe");
}

TEST(RuntimeCheck, ParseFourPartVersion) {
  EXPECT_EQ(lifecycle::parse_four_part_version("120.0.210.91"), (FourPartVersion{120, 0, 210, 91}));
  EXPECT_EQ(lifecycle::parse_four_part_version("+1.2.3.4"), (FourPartVersion{1, 2, 3, 4}));
  EXPECT_EQ(lifecycle::parse_four_part_version("4294967295.0.0.0"), (FourPartVersion{4294967295u, 0, 0, 0}));
  for (const char* bad : {"120.0.210", "120.0.210.91.1", "120..210.91", ".1.2.3", "1.2.3.4.", "4294967296.0.0.0",
                          "1.2.3.-4", "", "1.2.3.4 ", "1.2.+.4", "1.2.++3.4", "2.50.6.0-beta"})
    EXPECT_EQ(lifecycle::parse_four_part_version(bad), std::nullopt) << bad;
}

TEST(RuntimeCheck, ComparesAndShowsTheLocalizedBox) {
  plivor::files::TempDir dir;
  std::filesystem::create_directories(dir.path() / "locales");
  std::ofstream(dir.path() / "locales/xx.json") << R"({"tray.quit":"q"})";
  std::ofstream(dir.path() / "locales/empty.json") << R"({"startup.webview2Required":""})";
  const std::string too_old = "WebView2 is missing or too old; install Microsoft Edge WebView2 Evergreen and restart plivor";
  const struct {
    std::expected<std::string, std::string> installed;
    std::optional<std::string_view> minimum;
    std::string_view language;
    std::string error;  // empty: passes
    bool box;
  } cases[] = {
      {"2.40.0.0", std::nullopt, "en", "", false},
      {"120.0.210.91", "120.0.210.91", "en", "", false},
      {"121.0.0.0", "120.0.210.91", "en", "", false},
      {"120.0.210.90", "120.0.210.91", "en", too_old, true},
      {"119.9.999.99", "120.0.210.91", "de", too_old, true},
      {"999.0.0.0", "1.2.3", "en", too_old, true},
      {"2.40.0", std::nullopt, "en", too_old, true},
      {std::unexpected(std::string("no runtime")), std::nullopt, "empty", too_old, true},
      {std::unexpected(std::string("no runtime")), std::nullopt, "xx", too_old, true},
  };
  for (const auto& c : cases) {
    logging::ScopedCapture capture;
    std::optional<std::string> shown;
    auto result = lifecycle::ensure_web_runtime(
        dir.path(), c.language, c.minimum, [&] { return c.installed; }, [&](const std::string& text) { shown = text; });
    EXPECT_EQ(result ? std::string() : result.error(), c.error);
    EXPECT_EQ(shown.has_value(), c.box);
    EXPECT_EQ(capture.find(lifecycle::runtime_check_target,
                           "WebView2 is missing or too old; install the Evergreen runtime from Microsoft and restart plivor")
                  .size(),
              c.error.empty() ? 0u : 1u);
  }
  // German text in German.
  std::optional<std::string> shown;
  auto fail = [] { return std::expected<std::string, std::string>(std::unexpected(std::string("none"))); };
  (void)lifecycle::ensure_web_runtime(dir.path(), "de", std::nullopt, fail, [&](const std::string& t) { shown = t; });
  ASSERT_TRUE(shown);
  EXPECT_NE(shown->find("WebView2"), std::string::npos);
  EXPECT_EQ(*shown, plivor::i18n::bundled_locale_de().at("startup.webview2Required"));
  EXPECT_TRUE(lifecycle::query_webkit_version().has_value());
  EXPECT_TRUE(lifecycle::parse_four_part_version(*lifecycle::query_webkit_version()));
}

TEST(MemoryProbe, DeliveryRecorderSamplesEveryThirtySeconds) {
  using namespace std::chrono_literals;
  using Item = lifecycle::DeliveryRecorder::Item;
  const auto t0 = lifecycle::DeliveryRecorder::Clock::time_point{} + 1h;
  const Item batch[] = {{"b", "t", "tile", 10}, {"a", "t", "flyout", 5}, {"a", "t", "popup", 99}, {"a", "s", "tile", 1}};
  logging::ScopedCapture capture;
  lifecycle::DeliveryRecorder none(lifecycle::Mode::none, t0);
  none.record(batch, t0 + 40s);
  lifecycle::DeliveryRecorder probe(lifecycle::Mode::no_events, t0);
  probe.record(batch, t0 + 10s);  // inside the first 30 s: counted, not suppressed, no sample yet
  EXPECT_TRUE(capture.events().empty());
  probe.record(batch, t0 + 30s);  // from 30 s on: suppressed; the window is full
  auto totals = capture.find(lifecycle::memory_probe_target, "memory probe persistent plugin delivery");
  ASSERT_EQ(totals.size(), 1u);
  EXPECT_EQ(*totals[0].field("renders"), 6);
  EXPECT_EQ(*totals[0].field("html_bytes"), 32);
  EXPECT_EQ(*totals[0].field("suppressed"), 3);
  EXPECT_EQ(*totals[0].field("elapsed_ms"), 30000);
  const auto sources = capture.find(lifecycle::memory_probe_target, "memory probe plugin source");
  ASSERT_EQ(sources.size(), 3u);
  std::vector<std::string> order;
  for (const auto& s : sources)
    order.push_back(s.field("plugin_id")->get<std::string>() + "/" + s.field("tile_id")->get<std::string>() + "/" +
                    s.field("target")->get<std::string>());
  EXPECT_EQ(order, (std::vector<std::string>{"a/s/tile", "a/t/flyout", "b/t/tile"}));
  capture.clear();
  probe.record(batch, t0 + 59s);  // a new window started at 30 s
  EXPECT_TRUE(capture.events().empty());
}
