/*
 * Pins down the decisions made at start-up: data folder, provision switch, SDK and plugin folders,
 * store address, window title, web runtime version and the version an update replaced. Most of the
 * functions take environment values as arguments, so tables of cases can stand in for a real
 * environment. The runtime check takes its version query and its message box as callables, which
 * lets a test supply a version and catch the text shown. The last test works on the process
 * environment itself.
 */
#include "app/lifecycle/entry.hpp"
#include "app/lifecycle/runtime_check.hpp"
#include "app/lifecycle/startup.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/files/temp_dir.hpp"
#include "core/logging/capture.hpp"

namespace lifecycle = plivor::app::lifecycle;
namespace logging = plivor::logging;
using lifecycle::FourPartVersion;

// A non-empty first argument wins; an empty one counts as unset and gives way to the account's
// folder. With neither there is an error, not a relative path.
TEST(Startup, DataFolderAndProvisionSwitch) {
  EXPECT_EQ(*lifecycle::data_folder("/h", "/acct"), std::filesystem::path("/h/.plivor"));
  EXPECT_EQ(*lifecycle::data_folder("", "/acct"), std::filesystem::path("/acct/.plivor"));
  EXPECT_EQ(*lifecycle::data_folder(nullptr, "/acct"), std::filesystem::path("/acct/.plivor"));
  EXPECT_EQ(lifecycle::data_folder(nullptr, nullptr).error(), "could not determine home directory");
  EXPECT_EQ(lifecycle::data_folder("", "").error(), "could not determine home directory");

  const auto check = [](std::vector<std::string> args) {
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so they hold only while args lives unchanged,
    // which covers the call below.
    for (auto& a : args) argv.push_back(a.data());
    return lifecycle::has_provision_switch(argv);
  };
  EXPECT_TRUE(check({"plivor", "x", "--provision"}));
  EXPECT_TRUE(check({"--provision"}));
  // The match is exact and case-sensitive, and an argument that is not valid UTF-8 simply does not
  // match.
  EXPECT_FALSE(check({"plivor", "--Provision", "--provision=1", "-provision", "\xff"}));
}

TEST(Startup, SdkFolderAndBuiltinIds) {
  plivor::files::TempDir dir;
  // A folder given explicitly is taken as it stands, even if it does not exist. The one under the
  // resources counts only once it is there, which is why the same call gives nothing before
  // sdk/python is created.
  EXPECT_EQ(lifecycle::sdk_folder("/nowhere", dir.path()), std::filesystem::path("/nowhere"));
  EXPECT_EQ(lifecycle::sdk_folder(nullptr, dir.path()), std::nullopt);
  EXPECT_EQ(lifecycle::sdk_folder(nullptr, std::nullopt), std::nullopt);
  std::filesystem::create_directories(dir.path() / "sdk/python");
  EXPECT_EQ(lifecycle::sdk_folder(nullptr, dir.path()), dir.path() / "sdk/python");

  const auto plugins = dir.path() / "plugins";
  for (const char* name : {"zeta", "alpha", "Beta"}) std::filesystem::create_directories(plugins / name);
  std::ofstream(plugins / "file");
  // Neither a plain file nor a link to a folder counts as a plugin, so "file" and "link" must be
  // missing from the set.
  std::filesystem::create_directory_symlink(plugins / "alpha", plugins / "link");
  EXPECT_EQ(lifecycle::builtin_plugin_ids(plugins), (std::set<std::string>{"Beta", "alpha", "zeta"}));
  EXPECT_TRUE(lifecycle::builtin_plugin_ids(dir.path() / "missing").empty());
}

TEST(Startup, StoreEndpoint) {
  const struct {
    const char* env;
    std::string result;  // the URL, or the error
  } cases[] = {
      {nullptr, "https://store.plivor.invalid/"},
      {" \t\n", "https://store.plivor.invalid/"},
      {"\xff", "https://store.plivor.invalid/"},
      {" https://example.test/store?x=1#top ", "https://example.test/store/"},
      {"https://example.test", "https://example.test/"},
      {"http://example.test/", "PLIVOR_STORE_ENDPOINT must use https (got http); plain http is for debug builds"},
      {"https:/path/", "PLIVOR_STORE_ENDPOINT has no host"},
  };
  for (const auto& c : cases) {
    const auto endpoint = lifecycle::store_endpoint(c.env);
    EXPECT_EQ(endpoint ? endpoint->url : endpoint.error(), c.result) << (c.env ? c.env : "(unset)");
  }
  // The host is kept without its port.
  EXPECT_EQ(lifecycle::store_endpoint("https://example.test:8443/a")->host, "example.test");
  EXPECT_TRUE(lifecycle::store_endpoint("not a url").error().starts_with("PLIVOR_STORE_ENDPOINT is not a URL: "));
}

TEST(Startup, SettingsTitle) {
  // Without a translation for settings.title the English word is used; the program name is added
  // either way.
  EXPECT_EQ(lifecycle::settings_title({}), "Settings \u2013 plivor");
  EXPECT_EQ(lifecycle::settings_title({{"settings.title", "Einstellungen"}}), "Einstellungen \u2013 plivor");
}

// Each part is an unsigned 32-bit number, so 4294967295 is the largest accepted and 4294967296 is
// refused. One leading plus is allowed, but it needs digits after it.
TEST(RuntimeCheck, ParseFourPartVersion) {
  EXPECT_EQ(lifecycle::parse_four_part_version("120.0.210.91"), (FourPartVersion{120, 0, 210, 91}));
  EXPECT_EQ(lifecycle::parse_four_part_version("+1.2.3.4"), (FourPartVersion{1, 2, 3, 4}));
  EXPECT_EQ(lifecycle::parse_four_part_version("4294967295.0.0.0"), (FourPartVersion{4294967295u, 0, 0, 0}));
  // Refused are a wrong number of parts, an empty part, a minus sign, a doubled plus, trailing
  // space and a suffix.
  for (const char* bad : {"120.0.210", "120.0.210.91.1", "120..210.91", ".1.2.3", "1.2.3.4.", "4294967296.0.0.0",
                          "1.2.3.-4", "", "1.2.3.4 ", "1.2.+.4", "1.2.++3.4", "2.50.6.0-beta"})
    EXPECT_EQ(lifecycle::parse_four_part_version(bad), std::nullopt) << bad;
}

TEST(RuntimeCheck, ComparesAndShowsTheLocalizedBox) {
  plivor::files::TempDir dir;
  std::filesystem::create_directories(dir.path() / "locales");
  std::ofstream(dir.path() / "locales/xx.json") << R"({"tray.quit":"q"})";
  std::ofstream(dir.path() / "locales/empty.json") << R"({"startup.webview2Required":""})";
  // The returned error and the log line stay in English whatever the language; only the box is
  // localized.
  const std::string too_old = "WebKitGTK is missing or too old; install or update WebKitGTK 4.1 (libwebkit2gtk-4.1) and restart plivor";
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
    // Made anew for each case, so the count below covers the lines of that case alone.
    logging::ScopedCapture capture;
    std::optional<std::string> shown;
    auto result = lifecycle::ensure_web_runtime(
        dir.path(), c.language, c.minimum, [&] { return c.installed; }, [&](const std::string& text) { shown = text; });
    EXPECT_EQ(result ? std::string() : result.error(), c.error);
    EXPECT_EQ(shown.has_value(), c.box);
    EXPECT_EQ(capture.find(lifecycle::runtime_check_target,
                           "WebKitGTK is missing or too old; install or update WebKitGTK 4.1 (libwebkit2gtk-4.1) and restart plivor")
                  .size(),
              c.error.empty() ? 0u : 1u);
  }
  // German text in German.
  std::optional<std::string> shown;
  auto fail = [] { return std::expected<std::string, std::string>(std::unexpected(std::string("none"))); };
  (void)lifecycle::ensure_web_runtime(dir.path(), "de", std::nullopt, fail, [&](const std::string& t) { shown = t; });
  ASSERT_TRUE(shown);
  EXPECT_NE(shown->find("WebKitGTK"), std::string::npos);
  EXPECT_EQ(*shown, plivor::i18n::bundled_locale_de().at("startup.webview2Required"));
  EXPECT_TRUE(lifecycle::query_webkit_version().has_value());
  // The installed library's version must arrive in four parts, since the check refuses three, as
  // the 2.40.0 case shows.
  EXPECT_TRUE(lifecycle::parse_four_part_version(*lifecycle::query_webkit_version()));
}

// The version an update replaced is taken out of the environment, whatever it holds, and kept
// only as a semantic version.
TEST(UpdatedFrom, IsTakenOutOfTheEnvironmentAndKeptOnlyAsAVersion) {
  // A semantic version needs three numbers, so 1.4 is dropped, and so is a valid version with
  // other text behind it. The variable is set again for each case because the call removes it.
  for (const auto& [value, kept] : std::initializer_list<std::pair<const char*, std::optional<std::string>>>{
           {"1.4.0", "1.4.0"}, {"1.4", std::nullopt}, {"1.4.0; rm -rf", std::nullopt}, {"", std::nullopt}}) {
    ::setenv("PLIVOR_UPDATED_FROM", value, 1);
    EXPECT_EQ(lifecycle::take_updated_from(), kept) << value;
    EXPECT_EQ(std::getenv("PLIVOR_UPDATED_FROM"), nullptr) << value;
  }
  EXPECT_EQ(lifecycle::take_updated_from(), std::nullopt);
}
