/*
 * Runs the shortcut commands from dispatcher to worker: listing applications, pinning, icons,
 * launching and opening links. Fixture folders named by the XDG variables stand in for the
 * installed applications, and small shell scripts take the place of the launched programs and
 * record their arguments. Pins go through the configuration watcher, so tests read them back from
 * it or from config.json. The last test swaps in a worker that breaks, to check the texts its loss
 * produces.
 */
#include "app/commands/shortcut_commands.hpp"
#include "core/text/quote.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/commands/app_state.hpp"
#include "core/files/read_file.hpp"
#include "core/files/temp_dir.hpp"
#include "core/plugins/manifest/icon.hpp"
#include "core/shortcuts/shortcut_worker.hpp"
#include "tools/source_dir/source_dir.hpp"

namespace plivor::app::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The temporary stream closes at the end of its statement, before chmod and before anyone runs the
// file. Linux refuses to execute a file that is still open for writing.
void write(const fs::path& file, std::string_view text, bool executable = false) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  if (executable) ::chmod(file.c_str(), 0755);
}

// The real service and worker over fixture application folders, behind the dispatcher with a
// runtime whose blocking pool the bodies wait on.
struct ShortcutCommands : ::testing::Test {
  files::TempDir home{"plivor-shortcut-commands"};
  fs::path data_dir = home.path() / ".plivor";
  fs::path user_apps = home.path() / "data" / "applications";
  fs::path system_apps = home.path() / "system" / "applications";
  // Declared before the dispatcher, which is given its address, and therefore destroyed after it.
  runtime::Runtime runtime{{1, 1}};
  std::shared_ptr<AppState> app = std::make_shared<AppState>();
  host::StateRegistry state;
  std::unique_ptr<Dispatcher> dispatcher;

  void SetUp() override {
    const fs::path record = home.path() / "record-args";
    // Writes each argument followed by a NUL to a file named after the script plus ".out". The
    // NULs keep argument borders visible, which spaces would not.
    write(record, "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$0.out\"\n", true);
    // The Exec line holds text that a shell would act on: a command substitution and a semicolon.
    // The launch test expects both to arrive as plain arguments.
    write(user_apps / "notes.desktop",
          "[Desktop Entry]\nType=Application\nName=Scribble\nComment=Write a note\nExec=" + record.string() +
              " --title \"$(touch pwned)\" ; %F\n");
    // An entry in a subfolder takes the folder into its id, joined by a hyphen: "sub/tool.desktop"
    // becomes "sub-tool.desktop".
    write(user_apps / "sub" / "tool.desktop", "[Desktop Entry]\nType=Application\nName=Top\nExec=top\nTerminal=true\n");
    // Has the same id as the user's entry. The user's folder comes first, so "Other Notes" must
    // not be listed.
    write(system_apps / "notes.desktop", "[Desktop Entry]\nType=Application\nName=Other Notes\nExec=false\n");
    // NoDisplay keeps an entry out of the list.
    write(system_apps / "quiet.desktop", "[Desktop Entry]\nType=Application\nName=Quiet\nExec=q\nNoDisplay=true\n");
    ::setenv("XDG_DATA_HOME", user_apps.parent_path().c_str(), 1);
    ::setenv("XDG_DATA_DIRS", system_apps.parent_path().c_str(), 1);
    // The XDG variables are already set at this point, so the service started below looks in the
    // fixture folders.
    auto watcher = config::ConfigWatcher::spawn(data_dir);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an empty
    // config or shortcuts pointer.
    ASSERT_TRUE(watcher.has_value());
    app->data_dir = data_dir;
    app->config = *watcher;
    auto service = shortcuts::start_shortcut_service(data_dir);
    ASSERT_TRUE(service.has_value()) << service.error();
    app->shortcuts = *service;
    state.manage(app);
    Dispatcher::Options options;
    options.executor = runtime.executor();
    options.runtime = &runtime;
    dispatcher = std::make_unique<Dispatcher>(options);
    bind_shortcut_commands(*dispatcher);
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_DATA_DIRS");
  }

  // The command body runs on the runtime, so the answer may come from another thread and is waited
  // for here.
  CommandResult call(std::string window, std::string command, json args = json::object()) {
    // Shared with the reply callback, so a reply that comes after the time limit still finds a
    // live promise.
    auto answered = std::make_shared<std::promise<CommandResult>>();
    auto answer = answered->get_future();
    host::Invocation inv{std::move(command), std::move(window), std::move(args), false, &state,
                         [answered](CommandResult r) { answered->set_value(std::move(r)); }};
    EXPECT_TRUE(dispatcher->invoke(inv));
    // A command that never replies becomes an ordinary error text after 20 seconds instead of
    // hanging the test run.
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return std::unexpected(std::string("no answer"));
    return answer.get();
  }
  // Read from the watcher's current configuration, in pinned order, so tests can check positions
  // as well as membership.
  std::vector<std::string> pinned_ids() const {
    std::vector<std::string> out;
    for (const auto& e : app->config->current_config().shortcuts.pinned) out.push_back(e.id);
    return out;
  }
};

// The order is by name, Scribble before Top. An application without a comment has no comment key
// at all, unlike the nulls used in the plugin list.
TEST_F(ShortcutCommands, ListAppsAnswersTheLaunchableEntriesSortedAndSearches) {
  auto all = call("settings", "list_apps");
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(all->dump(), R"([{"desktopId":"notes.desktop","name":"Scribble","comment":"Write a note"},)"
                         R"({"desktopId":"sub-tool.desktop","name":"Top"}])");
  // The query is trimmed and compared without regard to case. "Scribble" does not contain "note",
  // so the search reaches beyond the name.
  auto found = call("settings", "list_apps", {{"query", "  NOTE "}});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0]["desktopId"], "notes.desktop");
  // A null query counts as no query and lists both applications.
  EXPECT_EQ(call("settings", "list_apps", {{"query", nullptr}})->size(), 2u);
}

TEST_F(ShortcutCommands, PinsOnceAndRefusesTheSecondPin) {
  EXPECT_EQ(*call("bar", "pin_shortcut", {{"desktopId", "notes.desktop"}}), nullptr);
  // The id is fixed by the source, which is why it can be spelled out here and why a second pin of
  // the same source is recognised.
  EXPECT_EQ(pinned_ids(), std::vector<std::string>{"sc-5bacfdeb"});
  // Kept to show further down that the refused second pin leaves the file byte for byte the same.
  const std::string written = files::read_file(data_dir / "config.json").value();
  EXPECT_NE(written.find("\"sc-5bacfdeb\""), std::string::npos);
  EXPECT_EQ(call("bar", "pin_shortcut", {{"desktopId", "notes.desktop"}}).error(),
            "this shortcut is already pinned (id \"sc-5bacfdeb\")");
  EXPECT_EQ(files::read_file(data_dir / "config.json").value(), written);
  EXPECT_EQ(call("bar", "pin_shortcut", {{"desktopId", "nope.desktop"}}).error(),
            "no application with desktop id \"nope.desktop\" found in the applications directories; use the exact source "
            "returned by app search (an absolute .desktop path is also supported on Linux)");

  EXPECT_EQ(*call("settings", "pin_special_shortcut", {{"special", "computer"}}), nullptr);
  EXPECT_EQ(pinned_ids(), (std::vector<std::string>{"sc-5bacfdeb", "sc-27887f5f"}));
  EXPECT_EQ(call("settings", "pin_special_shortcut", {{"special", "computer"}}).error(),
            "this shortcut is already pinned (id \"sc-27887f5f\")");
  // Refused while the arguments are decoded, because the variant names are lower case. The service
  // is not asked.
  const auto capital = call("settings", "pin_special_shortcut", {{"special", "Computer"}});
  ASSERT_FALSE(capital);
  EXPECT_TRUE(capital.error().starts_with("invalid args `special` for command `pin_special_shortcut`: ")) << capital.error();
  EXPECT_NE(capital.error().find("unknown variant"), std::string::npos) << capital.error();

  // The index: 0 first, past the end appended, negative or fractional refused before anything.
  EXPECT_EQ(*call("bar", "pin_shortcut", {{"url", "https://a.example/"}, {"index", 0}}), nullptr);
  EXPECT_EQ(pinned_ids().front(), shortcuts::make_shortcut_id("https://a.example/"));
  // There are three pins at this point, so index 99 is past the end and the separator goes last. A
  // separator has no source, so just the prefix of its id is checked.
  EXPECT_EQ(*call("bar", "pin_shortcut", {{"separator", true}, {"index", 99}}), nullptr);
  EXPECT_TRUE(pinned_ids().back().starts_with("sc-separator-"));
  for (const json& index : {json(-1), json(1.5)}) {
    const auto refused = call("bar", "pin_shortcut", {{"url", "https://b.example/"}, {"index", index}});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("invalid args `index` for command `pin_shortcut`")) << refused.error();
  }
  // A call must name exactly one source; a URL together with a separator is refused.
  EXPECT_EQ(call("bar", "pin_shortcut", {{"url", "https://b.example/"}, {"separator", true}}).error(),
            shortcuts::ShortcutError::invalid_source().text());
  // The application, the computer, the first URL and the separator. None of the refused calls
  // added a pin.
  EXPECT_EQ(pinned_ids().size(), 4u);

  EXPECT_EQ(call("settings", "unpin_shortcut", {{"id", "sc-zzz"}}).error(),
            "no pinned shortcut with id \"sc-zzz\"; list the pins to see valid ids");
  EXPECT_EQ(*call("settings", "unpin_shortcut", {{"id", "sc-27887f5f"}}), nullptr);
  EXPECT_EQ(pinned_ids().size(), 3u);
}

// Follows an icon from the theme folder through the cache to the answer, then checks that the
// pinned snapshot shows the same one.
TEST_F(ShortcutCommands, AppIconsAndTheSnapshotComeFromTheIconThemeThroughTheWorker) {
  // Lies under the folder XDG_DATA_HOME points to, where the icon theme lookup searches.
  fs::copy(fs::path(plivor::source_dir()) / "core/shortcuts/tests/fixtures/icons", home.path() / "data" / "icons",
           fs::copy_options::recursive);
  // The system's MIME database tells a folder's content type, as it does on a desktop.
  ::setenv("XDG_DATA_DIRS", (system_apps.parent_path().string() + ":/usr/share").c_str(), 1);
  write(user_apps / "painter.desktop", "[Desktop Entry]\nType=Application\nName=Painter\nExec=paint\nIcon=plivor-fixture\n");
  write(user_apps / "ghost.desktop", "[Desktop Entry]\nType=Application\nName=Ghost\nExec=ghost\nIcon=no-theme-has-it\n");
  auto icon = call("settings", "get_app_icon", {{"desktopId", "painter.desktop"}});
  ASSERT_TRUE(icon) << icon.error();
  ASSERT_TRUE(icon->is_string()) << icon->dump();
  const std::string url = icon->get<std::string>();
  ASSERT_TRUE(url.starts_with("data:image/png;base64,"));
  // The first request must leave exactly one file in the cache, so the checks below know which
  // image they read.
  std::vector<fs::path> cached;
  for (const auto& e : fs::directory_iterator(data_dir / "cache" / "icons")) cached.push_back(e.path());
  ASSERT_EQ(cached.size(), 1u);
  EXPECT_TRUE(cached[0].filename().string().starts_with("native-"));
  // Decoded to prove that the cached file is a real 256 by 256 PNG with the expected first pixel,
  // not merely bytes behind the right prefix.
  const auto image = plugins::decode_icon(files::read_file(cached[0]).value(), plugins::IconFormat::png);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 256u);
  EXPECT_EQ(image->height, 256u);
  EXPECT_EQ(image->pixels[0], 0x20);
  EXPECT_EQ(image->pixels[3], 0xff);
  // The answer is the cached file itself in base64, so what is stored and what the window gets
  // cannot differ.
  EXPECT_EQ(url, "data:image/png;base64," + plugins::base64_encode(files::read_file(cached[0]).value()));

  auto folder = call("settings", "get_app_icon", {{"path", home.path().string()}});
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_TRUE(folder->get<std::string>().starts_with("data:image/png;base64,"));
  // The application exists but its icon name leads nowhere. That is a null answer, while an
  // unknown application is an error.
  EXPECT_EQ(*call("settings", "get_app_icon", {{"desktopId", "ghost.desktop"}}), nullptr);
  EXPECT_EQ(call("settings", "get_app_icon", {{"path", "relative/x"}}).error(),
            shortcuts::ShortcutError::invalid_path("relative/x").text());
  EXPECT_EQ(call("settings", "get_app_icon", {{"desktopId", "nope.desktop"}}).error(),
            shortcuts::ShortcutError::unknown_app("nope.desktop").text());
  // Missing, empty and null all count as not given, so the three forms end in the same error.
  for (const json& args : {json::object(), json{{"desktopId", ""}, {"path", ""}}, json{{"desktopId", nullptr}, {"path", nullptr}}})
    EXPECT_EQ(call("settings", "get_app_icon", args).error(), shortcuts::ShortcutError::invalid_source().text()) << args;
  EXPECT_TRUE(call("settings", "get_app_icon", {{"desktopId", 3}}).error().starts_with("invalid args `desktopId`"));

  auto empty = call("bar", "get_shortcuts");
  ASSERT_TRUE(empty) << empty.error();
  // With nothing pinned the snapshot still carries the display settings, here at their defaults,
  // and both lists are empty arrays.
  EXPECT_EQ(empty->dump(), R"({"pinned":[],"labels":"hidden","iconSize":24,"labelSize":12,"entries":[]})");
  EXPECT_EQ(*call("bar", "pin_shortcut", {{"desktopId", "painter.desktop"}}), nullptr);
  EXPECT_EQ(*call("bar", "pin_shortcut", {{"separator", true}}), nullptr);
  EXPECT_EQ(*call("bar", "pin_shortcut", {{"url", "https://www.Example.com/page"}}), nullptr);
  EXPECT_EQ(*call("bar", "pin_shortcut", {{"desktopId", "ghost.desktop"}}), nullptr);
  auto snapshot = call("bar", "get_shortcuts");
  ASSERT_TRUE(snapshot) << snapshot.error();
  const auto& pinned = (*snapshot)["pinned"];
  ASSERT_EQ(pinned.size(), 4u);
  EXPECT_EQ(pinned[0]["label"], "Painter");
  // Equal to the earlier get_app_icon answer, so the snapshot and the single request agree on the
  // image.
  EXPECT_EQ(pinned[0]["icons"], json::array({url}));
  EXPECT_EQ(pinned[1]["separator"], true);
  EXPECT_EQ(pinned[2]["label"], "example.com");
  EXPECT_EQ(pinned[2]["icons"],
            json::array({"https://www.example.com/apple-touch-icon.png", "https://www.example.com/favicon.ico"}));
  // An icon that cannot be found gives an empty list and does not fail the snapshot.
  EXPECT_EQ(pinned[3]["icons"], json::array());
  EXPECT_EQ((*snapshot)["entries"].size(), 4u);
  std::vector<fs::path> after;
  for (const auto& e : fs::directory_iterator(data_dir / "cache" / "icons")) after.push_back(e.path());
  EXPECT_EQ(after.size(), 2u) << "the app's icon came from the memo; the folder's file stays";
}

TEST_F(ShortcutCommands, LaunchesThroughTheWorkerWithPlainArguments) {
  ASSERT_TRUE(call("bar", "pin_shortcut", {{"desktopId", "notes.desktop"}}));
  ASSERT_TRUE(call("bar", "pin_shortcut", {{"desktopId", "sub-tool.desktop"}}));
  ASSERT_TRUE(call("bar", "pin_shortcut", {{"separator", true}}));
  // In the order of the pins above: 0 is the recording script, 1 the terminal application, 2 the
  // separator.
  const auto ids = pinned_ids();
  const fs::path out = home.path() / "record-args.out";
  EXPECT_EQ(*call("bar", "launch_shortcut", {{"id", ids[0]}}), nullptr);
  std::string args;
  // The launch answers without waiting for the program to finish, so its output is polled for, at
  // most 200 times 20 ms, or about four seconds.
  for (int i = 0; i < 200 && args.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    args = files::read_file(out).value_or("");
  }
  // The length is given because a plain C string would end at the first NUL: 8 bytes for
  // "--title", 15 for the substitution text and 2 for the semicolon, NULs included, make 25. %F
  // adds nothing, as no files are passed.
  EXPECT_EQ(args, std::string("--title\0$(touch pwned)\0;\0", 25));
  // Had a shell expanded the argument, touch would have left this file in the working directory.
  EXPECT_FALSE(fs::exists("pwned"));
  // A terminal application runs in the desktop's terminal: here a recording one, alone on PATH.
  const fs::path bin = home.path() / "bin";
  write(bin / "x-terminal-emulator", "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + (bin / "terminal.out").string() + "'\n", true);
  // Copied into a string before setenv, because the pointer from getenv may not survive a change
  // of the variable.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", bin.c_str(), 1);
  EXPECT_EQ(*call("overlay", "launch_shortcut", {{"id", ids[1]}}), nullptr);
  std::string terminal;
  for (int i = 0; i < 200 && terminal.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    terminal = files::read_file(bin / "terminal.out").value_or("");
  }
  // The terminal gets "-e" and then the application's command: 3 and 4 bytes with their NULs, 7 in
  // all.
  EXPECT_EQ(terminal, std::string("-e\0top\0", 7));
  ::setenv("PATH", (home.path() / "nothing").c_str(), 1);
  // PATH now names a folder that does not exist. The same pin that just worked must fail with
  // advice, so the terminal is looked up anew at each launch.
  EXPECT_EQ(call("overlay", "launch_shortcut", {{"id", ids[1]}}).error(),
            "\"Top\" runs in a terminal, and no terminal program is installed; install one (xterm, for example)");
  ::setenv("PATH", old_path.c_str(), 1);
  // A separator is a real pin with an id, so it gets its own message instead of the unknown-id one
  // below.
  EXPECT_EQ(call("bar", "launch_shortcut", {{"id", ids[2]}}).error(),
            "shortcut separator \"" + ids[2] + "\" cannot be launched");
  EXPECT_EQ(call("bar", "launch_shortcut", {{"id", "sc-unknown"}}).error(), "no pinned shortcut with id \"sc-unknown\"");
}

// open_url through the real worker to a fake xdg-open first on PATH, which records its argv and
// exits with the status in its `code` file.
TEST_F(ShortcutCommands, OpensCheckedLinksWithTheAddressAsTheOneArgument) {
  const fs::path bin = home.path() / "bin";
  // Changes to its own folder first, so argv and code sit beside the script wherever it is started
  // from. Without a code file it exits with 0. It needs dirname and cat, so the old PATH is kept
  // behind the fake folder.
  write(bin / "xdg-open",
        "#!/bin/sh\ncd \"$(dirname \"$0\")\"\nprintf '%s\\0' \"$@\" > argv\nexit \"$(cat code 2>/dev/null || echo 0)\"\n", true);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  // Contains no whitespace, so it passes the address check, yet a shell would expand ${IFS} and
  // run touch. It must reach the opener unchanged.
  const std::string url = "https://a/$(touch${IFS}pwned)";
  auto opened = call("bar", "open_url", {{"url", url}});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, nullptr);
  // One NUL, at the very end, shows that the address was the single argument.
  EXPECT_EQ(files::read_file(bin / "argv").value_or(""), url + std::string(1, '\0'));
  EXPECT_FALSE(fs::exists(bin / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));
  // The last address is 8 bytes of scheme plus 2041 letters, 2049 in all, one more than the limit.
  // A trailing space is refused, not trimmed.
  const std::pair<std::string, std::string> refused[] = {
      {"file:///etc/passwd", "only http:// and https:// URLs open externally"},
      {"javascript:alert(1)", "only http:// and https:// URLs open externally"},
      {"https://a/ ", "URL contains whitespace or control characters"},
      {"https:///x", "URL has no host"},
      {"http://a\\b/", "URL host contains a backslash"},
      {"https://" + std::string(2041, 'a'), "URL is longer than 2048 characters"},
  };
  // Removes the record of the successful call, so a file found after the loop would mean that a
  // refused address reached the opener.
  fs::remove(bin / "argv");
  // The refusal quotes the address's first 120 characters, escaped as every quoted text is.
  for (const auto& [address, reason] : refused)
    EXPECT_EQ(call("notifications", "open_url", {{"url", address}}).error(),
              "refusing to open " + text::quote_escaped(address.substr(0, 120)) + ": " + reason);
  EXPECT_FALSE(fs::exists(bin / "argv")) << "a refused address reaches no opener";
  // From here on the fake opener fails with status 3, which the command reports as no associated
  // application.
  std::ofstream(bin / "code") << "3";
  EXPECT_EQ(call("settings", "open_url", {{"url", "HTTPS://A.example/"}}).error(),
            "cannot open an item through the desktop's file opener: no application is associated with this item");
  // The scheme is matched without regard to case, and the address is handed on as it was typed,
  // not rewritten in lower case.
  EXPECT_EQ(files::read_file(bin / "argv").value_or(""), std::string("HTTPS://A.example/") + '\0');
  ::setenv("PATH", old_path.c_str(), 1);
}

// A handler whose scan throws, which ends the worker. Its other methods succeed, so an error from
// them later can only come from the lost worker.
class Breaking final : public shortcuts::ShortcutWorkerHandler {
 public:
  std::expected<std::vector<shortcuts::InstalledApp>, shortcuts::ShortcutError> scan() override {
    throw std::runtime_error("the worker broke");
  }
  std::expected<std::optional<std::string>, shortcuts::ShortcutError> extract_icon(const shortcuts::IconSource&) override {
    return std::optional<std::string>();
  }
  std::expected<void, shortcuts::ShortcutError> open_item(const shortcuts::LaunchData&) override { return {}; }
  std::expected<void, shortcuts::ShortcutError> open_in_browser(const std::string&) override { return {}; }
};

// The first call breaks the worker and the later ones find it gone. The cause is the same text
// each time, behind a prefix that names the attempted action.
TEST_F(ShortcutCommands, ALostWorkerIsHandedOnAsItsText) {
  shortcuts::ShortcutWorkerSetup setup;
  setup.make_handler = []() -> std::expected<std::unique_ptr<shortcuts::ShortcutWorkerHandler>, std::string> {
    return std::make_unique<Breaking>();
  };
  setup.describe_path = [](const std::string& p) -> std::expected<shortcuts::ShortcutTarget, shortcuts::ShortcutError> {
    return std::unexpected(shortcuts::ShortcutError::invalid_path(p));
  };
  // Gives a usable target, so that a special pin can be made even after the worker is lost.
  setup.describe_special = [](config::SpecialShortcut kind) {
    return shortcuts::ShortcutTarget{"Home", shortcuts::SpecialLaunch{kind}, shortcuts::SpecialIcon{kind}};
  };
  auto platform = shortcuts::start_shortcut_worker_with(setup);
  ASSERT_TRUE(platform.has_value());
  // Replaces the service made in SetUp. The dispatcher stays bound as it was, so the commands must
  // look up app->shortcuts when they run.
  app->shortcuts = std::make_shared<shortcuts::ShortcutService>(*platform, data_dir / "cache" / "icons");
  const std::string lost = "the shortcut worker is no longer running; restart plivor";
  EXPECT_EQ(call("settings", "list_apps").error(), "cannot scan the installed applications: " + lost);
  // Pinning by desktop id has to scan the applications to find the entry, so it fails too.
  EXPECT_EQ(call("bar", "pin_shortcut", {{"desktopId", "notes.desktop"}}).error(), "cannot scan the installed applications: " + lost);
  // Special places and URLs need no scan, so both pins still succeed and provide something to
  // launch.
  ASSERT_TRUE(call("settings", "pin_special_shortcut", {{"special", "trash"}}));
  ASSERT_TRUE(call("bar", "pin_shortcut", {{"url", "https://a.example/"}}));
  const auto ids = pinned_ids();
  EXPECT_EQ(call("bar", "launch_shortcut", {{"id", ids[0]}}).error(), "cannot open a shortcut: " + lost);
  EXPECT_EQ(call("bar", "launch_shortcut", {{"id", ids[1]}}).error(), "cannot open the default browser: " + lost);
  EXPECT_EQ(call("overlay", "open_url", {{"url", "https://a.example/"}}).error(),
            "cannot open the default browser: " + lost);
}

}  // namespace
}  // namespace plivor::app::commands
