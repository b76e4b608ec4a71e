#include "app/host/desktop_host.hpp"

#include "app/host/tests/support/host_test_support.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/host/gtk/web_view_settings.hpp"
#include "app/host/restart.hpp"
#include "core/environment/own_variables.hpp"
#include "core/logging/capture.hpp"

namespace {

using namespace plivor::app;
using namespace plivor::app::host;
using namespace plivor::app::host::testing;
using nlohmann::json;

// The frame tries the channel with a guessed secret and reports what it found to its parent.
constexpr const char* frame_page = R"(<!doctype html><html><body><script>
(async () => {
  const report = { bridge: typeof window.__PLIVOR__ };
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.plivor;
  if (!channel) { report.channel = "absent"; }
  else {
    try {
      report.channel = String(await channel.postMessage(JSON.stringify(
        { secret: "guess", cmd: "ui_log", args: { message: "from-frame" } })));
    } catch (e) { report.channel = "error " + String(e); }
  }
  parent.postMessage(report, "*");
})();
</script></body></html>)";

class DesktopHostTest : public HostTest {
 protected:
  void SetUp() override {
    answers_["get_ui_state"] = [](const json& args, const std::string& window) {
      return json{{"window", window}, {"args", args}};
    };
    start(context::host_fixture_pages(), [this](HostConfig& config) { config.frame_origin = server.origin() + "/"; });
  }
  // A window of the test page, once its listeners are registered.
  void open(const std::string& label, const std::string& query = "") {
    ASSERT_TRUE(host_->create_window(window(label, "index.html" + query)));
    ASSERT_TRUE(run_until([&] { return !logs(label, "listening").empty(); })) << describe();
  }
  // The window opened and shown, and a snapshot of it.
  std::expected<Png, std::string> shown_snapshot(const std::string& label) {
    open(label);
    host_->show(label);
    std::optional<std::expected<Png, std::string>> png;
    host_->snapshot(label, [&](std::expected<Png, std::string> r) { png = std::move(r); });
    if (!run_until([&] { return png.has_value(); })) return std::unexpected("no snapshot came");
    return std::move(*png);
  }
  // The bar, then the overlay, which says hello to the bar alone.
  void open_bar_and_overlay() {
    open("bar");
    open("overlay", "?hello-to=bar");
  }
  PageServer server{std::map<std::string, std::string>{{"*", frame_page}}};
};

TEST_F(DesktopHostTest, EachLabelOfTheContextIsCreatedOnce) {
  const WindowOptions bar = window("bar", "index.html");
  ASSERT_TRUE(host_->create_window(bar));
  EXPECT_FALSE(host_->create_window(bar)) << "a label is created once";
  EXPECT_FALSE(host_->create_window(window("browser", "index.html"))) << "not a window of the context";
  EXPECT_TRUE(host_->has_window("bar"));
  EXPECT_FALSE(host_->has_window("browser"));
  // The one window created runs its page once.
  ASSERT_TRUE(run_until([&] { return !logs("bar", "listening").empty(); })) << describe();
  EXPECT_EQ(logs("bar", "listening").size(), 1u);
}

// The bar's page waits for the window's first show, so the window is mapped before its page
// starts; a later show loads nothing again.
TEST_F(DesktopHostTest, ALoadOnShowWindowLoadsItsPageAtItsFirstShow) {
  WindowOptions bar = window("bar", "index.html");
  bar.load_on_show = true;
  ASSERT_TRUE(host_->create_window(bar));
  EXPECT_FALSE(run_until([&] { return !logs("bar", "listening").empty(); }, std::chrono::seconds(2)))
      << "the page loaded before the window was shown";
  host_->show("bar");
  ASSERT_TRUE(run_until([&] { return !logs("bar", "listening").empty(); })) << describe();
  host_->hide("bar");
  host_->show("bar");
  open("overlay");  // a page of the same process that runs after the second show
  EXPECT_EQ(logs("bar", "listening").size(), 1u);
}

// A waiting page may also be started before any show, once; a page already loaded is not
// loaded again.
TEST_F(DesktopHostTest, AWaitingPageStartsAtLoadPageOnce) {
  WindowOptions overlay = window("overlay", "index.html");
  overlay.load_on_show = true;
  ASSERT_TRUE(host_->create_window(overlay));
  open("bar");
  EXPECT_TRUE(logs("overlay", "listening").empty()) << "the page loaded before it was asked for";
  host_->load_page("overlay");
  ASSERT_TRUE(run_until([&] { return !logs("overlay", "listening").empty(); })) << describe();
  host_->load_page("overlay");
  host_->load_page("bar");
  host_->show("overlay");
  host_->emit_to("bar", "ping", 1);
  ASSERT_TRUE(run_until([&] { return !logs("bar", "event-to-me").empty(); }));
  EXPECT_EQ(logs("overlay", "listening").size(), 1u);
  EXPECT_EQ(logs("bar", "listening").size(), 1u);
}

// Whether a process's memory maps hold a file whose path contains `part`.
bool maps_hold(const std::string& maps_path, const std::string& part) {
  std::ifstream maps(maps_path);
  for (std::string line; std::getline(maps, line);)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// The web processes this process started.
std::vector<int> web_processes() {
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos || text.find("(WebKitWebProces") == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    int parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid()) found.push_back(std::stoi(name));
  }
  return found;
}

// The web process starts with the host, before any window; the windows' pages then run in it.
TEST_F(DesktopHostTest, TheWebProcessStartsBeforeTheFirstWindowAndHoldsEveryPage) {
  ASSERT_TRUE(run_until([&] { return web_processes().size() == 1; })) << "no web process before the first window";
  const int started = web_processes().front();
  open_bar_and_overlay();
  EXPECT_EQ(web_processes(), std::vector<int>{started});
}

// In software rendering the engine opens no GL display in this process: the GL dispatch library
// loads no driver vendor here. The web process, which draws, still finds its vendor, and the
// driver search of the environment is as it was. (The toolkit may still ask the X server's GL
// for its visuals, which is why the vendor and not the rasteriser is looked for.)
TEST_F(DesktopHostTest, SoftwareRenderingLoadsNoGlDriverHereAndTheWebProcessStillDraws) {
  ASSERT_EQ(std::getenv("__EGL_VENDOR_LIBRARY_DIRS"), nullptr) << "the test's environment names driver folders";
  const auto png = shown_snapshot("bar");
  ASSERT_TRUE(png) << png.error();
  EXPECT_FALSE(maps_hold("/proc/self/maps", "libEGL_mesa")) << "a GL driver vendor was loaded into the host";
  EXPECT_EQ(std::getenv("__EGL_VENDOR_LIBRARY_DIRS"), nullptr);
  const auto web = web_processes();
  ASSERT_FALSE(web.empty());
  EXPECT_TRUE(maps_hold("/proc/" + std::to_string(web.front()) + "/maps", "libEGL_mesa"))
      << "the web process found no GL driver vendor";
}

TEST_F(DesktopHostTest, EachWindowCallsItsGrantedCommandsOnlyAndClaimsTheBridgeOnce) {
  open_bar_and_overlay();
  ASSERT_TRUE(run_until([&] { return !logs("bar", "calls").empty() && !logs("overlay", "calls").empty(); }))
      << describe();
  for (const std::string w : {"bar", "overlay"}) {
    SCOPED_TRACE(w);
    const json fields = logs(w, "calls")[0].fields;
    EXPECT_EQ(fields["granted"]["ok"]["window"], w);
    EXPECT_EQ(fields["granted"]["ok"]["args"]["from"], w);
    const std::string refused = w == "overlay" ? "set_bar_geometry" : "measure_flyout";
    EXPECT_EQ(fields["refused"]["error"], "Command " + refused + " not allowed by ACL");
    EXPECT_EQ(fields["unknown"]["error"], "Command no_such_command not found");
    EXPECT_EQ(fields["claimedOnce"], true) << "the bridge is handed out once";
  }
  EXPECT_EQ(calls("", "get_ui_state").size(), 2u);
  EXPECT_TRUE(calls("", "measure_flyout").empty());
  EXPECT_TRUE(calls("", "set_bar_geometry").empty());
}

TEST_F(DesktopHostTest, TheAssetProtocolServesAFileOfTheScopeAndRefusesOneOutside) {
  // A 1x1 PNG inside a plugin's data folder, and a file of the data folder outside the scope.
  const auto image = home_ / ".plivor/data/demo/pixel #1.png";
  const auto outside = home_ / ".plivor/pixel.png";
  std::filesystem::create_directories(image.parent_path());
  for (const auto& p : {image, outside}) std::ofstream(p, std::ios::binary) << tiny_png;
  open("bar", "?img=" + url_encode(image.string()) + "&outside=" + url_encode(outside.string()));
  ASSERT_TRUE(run_until([&] { return !logs("bar", "outside").empty(); })) << describe();
  ASSERT_EQ(logs("bar", "image").size(), 1u);
  EXPECT_EQ(logs("bar", "image")[0].fields, (json{{"ok", true}, {"width", 1}}));
  EXPECT_EQ(logs("bar", "outside")[0].fields, (json{{"ok", false}}));
}

TEST_F(DesktopHostTest, AFrameOnLoopbackFindsNoBridgeAndReachesNothing) {
  open("bar", "?frame=" + std::to_string(server.port()));
  ASSERT_TRUE(run_until([&] { return !logs("bar", "frame").empty(); })) << describe();
  const json frame = logs("bar", "frame")[0].fields;
  EXPECT_EQ(frame["bridge"], "undefined");
  EXPECT_EQ(frame["channel"].get<std::string>().find("{\"ok\""), std::string::npos) << frame.dump();
  for (const auto& l : logs_) EXPECT_NE(l.message, "from-frame");
}

TEST_F(DesktopHostTest, AnEventAPageSendsToOneWindowReachesThatWindowOnly) {
  open_bar_and_overlay();
  ASSERT_TRUE(run_until([&] { return !logs("bar", "hello").empty(); })) << describe();
  EXPECT_EQ(logs("bar", "hello")[0].fields["payload"], "overlay");
  // A later event to the overlay arrives after any stray hello would have.
  host_->emit_to("overlay", "ping", 1);
  ASSERT_TRUE(run_until([&] { return !logs("overlay", "event-to-me").empty(); }));
  EXPECT_TRUE(logs("overlay", "hello").empty());
  EXPECT_EQ(logs("bar", "hello").size(), 1u);
}

// An event to every window reaches every listener without a target, from any thread; an event
// to one window reaches that window's listeners only, targeted ones included.
TEST_F(DesktopHostTest, HostEventsReachEveryWindowOrTheOneNamed) {
  open_bar_and_overlay();
  std::thread([&] { host_->emit("ping", 7); }).join();
  ASSERT_TRUE(run_until([&] { return !logs("bar", "event").empty() && !logs("overlay", "event").empty(); }));
  EXPECT_EQ(logs("bar", "event")[0].fields["payload"], 7);
  EXPECT_EQ(logs("overlay", "event")[0].fields["payload"], 7);
  EXPECT_TRUE(logs("bar", "event-to-me").empty()) << "an event to every window is no event to one";
  host_->emit_to("bar", "ping", 8);
  ASSERT_TRUE(run_until([&] { return logs("bar", "event-to-me").size() == 1 && logs("bar", "event").size() == 2; }));
  EXPECT_EQ(logs("bar", "event-to-me")[0].fields["payload"], 8);
  // The overlay's next event shows that the bar's never reached it.
  host_->emit_to("overlay", "ping", 9);
  ASSERT_TRUE(run_until([&] { return logs("overlay", "event").size() == 2 && !logs("overlay", "event-to-me").empty(); }));
  ASSERT_EQ(logs("overlay", "event-to-me").size(), 1u);
  EXPECT_EQ(logs("overlay", "event-to-me")[0].fields["payload"], 9);
  EXPECT_EQ(logs("overlay", "event")[1].fields["payload"], 9);
}

TEST_F(DesktopHostTest, ASnapshotIsAPngOfTheShownWindow) {
  const auto png = shown_snapshot("bar");
  ASSERT_TRUE(png) << png.error();
  ASSERT_GT(png->size(), 24u);
  EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  auto be32 = [&](std::size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(png->data() + at);
    return (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
  };
  if (const char* dir = std::getenv("PLIVOR_TEST_ARTIFACTS")) std::ofstream(std::string(dir) + "/bar.png") << *png;
  EXPECT_EQ(be32(16), 320);
  EXPECT_EQ(be32(20), 40);
}

TEST_F(DesktopHostTest, AConcealedWindowKeepsItsPageRunning) {
  open_bar_and_overlay();
  host_->show("overlay");
  host_->conceal("overlay");
  host_->emit_to("overlay", "ping", 9);
  // Each listener logs on its own, so both lines are awaited.
  ASSERT_TRUE(run_until([&] { return !logs("overlay", "event").empty() && !logs("overlay", "event-to-me").empty(); }));
  EXPECT_EQ(logs("overlay", "event").size(), 1u);
  EXPECT_EQ(logs("overlay", "event-to-me").size(), 1u);
  // The bar's next event shows that the overlay's never reached it.
  host_->emit_to("bar", "ping", 10);
  ASSERT_TRUE(run_until([&] { return !logs("bar", "event-to-me").empty(); }));
  ASSERT_EQ(logs("bar", "event").size(), 1u) << "the overlay's event never reached the bar";
  EXPECT_EQ(logs("bar", "event")[0].fields["payload"], 10);
}

// The engine's switches reach the web process the windows run in, and no program the host starts.
TEST_F(DesktopHostTest, TheWebProcessRunsWithTheEngineSwitchesThatStayInTheProgram) {
  open("bar");
  std::vector<std::string> web_environment;
  for (const pid_t pid : web_engine_children(true)) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name != "WebKitWebProces") continue;
    std::ifstream environ_file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    for (std::string entry; std::getline(environ_file, entry, '\0');) web_environment.push_back(entry);
  }
  ASSERT_FALSE(web_environment.empty()) << "no web process found";
  const auto has = [](const std::vector<std::string>& entries, const std::string& entry) {
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
  };
  const auto own = plivor::environment::own_names();
  const auto children = plivor::environment::for_children();
  for (const std::string entry : {"Malloc=1", "JSC_useJIT=false", "JSC_numberOfGCMarkers=1", "JSC_percentCPUPerMBForEdenTimer=0.00025",
                                  "JSC_largeHeapSize=3145728"}) {
    const std::string name = entry.substr(0, entry.find('='));
    if (std::getenv(name.c_str()) != nullptr && std::find(own.begin(), own.end(), name) == own.end())
      continue;  // the environment the test ran in set it: the user's value, passed on
    EXPECT_TRUE(has(web_environment, entry)) << entry;
    EXPECT_TRUE(std::none_of(children.begin(), children.end(), [&](const std::string& e) { return e.starts_with(name + "="); }))
        << name << " reaches the programs the host starts";
  }
}

// The engine's allocator in this process stops its scavenger thread: its suspension count is
// the library's own record of that, and a renamed call would leave it at zero.
TEST_F(DesktopHostTest, TheEngineAllocatorHereKeepsItsFreedPages) {
  open("bar");
  ASSERT_NE(::dlsym(RTLD_DEFAULT, plivor::app::host::engine_scavenger_switch), nullptr)
      << "the engine library no longer has its scavenger switch";
  const auto* suspended = static_cast<const unsigned*>(::dlsym(RTLD_DEFAULT, "pas_scavenger_should_suspend_count"));
  if (!suspended) GTEST_SKIP() << "this engine library does not allocate with its own allocator";
  // The switch is thrown from a thread of its own.
  for (int i = 0; i < 500 && __atomic_load_n(suspended, __ATOMIC_ACQUIRE) == 0; ++i) ::usleep(10'000);
  EXPECT_GE(__atomic_load_n(suspended, __ATOMIC_ACQUIRE), 1u);
}

// The entry prepares the engine's environment before any thread starts; the host's own call,
// made when a font judge and the runtime already read the environment, must write nothing, or
// a getenv elsewhere reads a table being moved.
TEST(WebEnvironment, ASecondPreparationWritesNothing) {
  for (const bool software : {false, true}) {
    prepare_web_environment(software);
    std::vector<const char*> before;
    for (char** e = environ; *e != nullptr; ++e) before.push_back(*e);
    char** const table = environ;
    prepare_web_environment(software);
    std::vector<const char*> after;
    for (char** e = environ; *e != nullptr; ++e) after.push_back(*e);
    EXPECT_EQ(environ, table) << (software ? "software" : "hardware");
    EXPECT_EQ(after, before) << (software ? "software" : "hardware");
  }
}

// The web processes that an update ends just before its exec, while the windows still run, are
// no crash: each window says so at info, and no error line is written. Last of the file: from
// here on every ending in this process counts as one for the exec.
TEST_F(DesktopHostTest, WebProcessesEndedForTheExecAreNoCrash) {
  open("bar");
  plivor::logging::ScopedCapture capture;
  std::thread ending([] { reap_children_before_exec(std::chrono::seconds(2)); });
  const bool said = run_until([&] {
    return !capture.find("plivor::host", "window bar: the web process ended for the program's restart").empty();
  });
  ending.join();
  EXPECT_TRUE(said);
  for (const auto& e : capture.events())
    EXPECT_NE(e.level, plivor::logging::Level::error) << e.message;
}

}  // namespace
