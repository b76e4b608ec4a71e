// The supervisor with real Python plugin processes, their runs on the session loop as the
// program has them: actions reach the plugin and come back as UI, a deactivation leaves no process of the plugin's group (grandchildren included), and a
// shutdown ends plugins that never answer initialize.
#include <signal.h>
#include <unistd.h>

#include <sstream>

#include <gtest/gtest.h>

#include "core/plugins/supervisor/plugin_actions.hpp"
#include "core/plugins/supervisor/status.hpp"
#include "core/plugins/supervisor/tests/supervisor_support.hpp"

namespace plivor::plugins::testing {
namespace {

namespace fs = std::filesystem;

fs::path plugin_fixture() { return source_dir() / "core" / "plugins" / "supervisor" / "tests" / "fixtures" / "plugin.py"; }

// The state letter and the process group of a process, from /proc; none when it is gone.
std::optional<std::pair<char, pid_t>> process_state(const fs::path& proc_entry) {
  std::istringstream stat(read_text(proc_entry / "stat"));
  std::string text = stat.str();
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(close + 1));
  char state = 0;
  pid_t parent = 0, group = 0;
  if (!(rest >> state >> parent >> group)) return std::nullopt;
  return std::pair{state, group};
}

// A process that exists and is not a zombie.
bool alive(pid_t pid) {
  auto state = process_state("/proc/" + std::to_string(pid));
  return state && state->first != 'Z';
}

// Live processes that are in `group` or whose working folder lies below `folder`.
std::vector<pid_t> live_processes(std::optional<pid_t> group, const fs::path& folder) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto state = process_state(entry.path());
    if (!state || state->first == 'Z') continue;
    std::error_code link_ec;
    const std::string cwd = fs::read_symlink(entry.path() / "cwd", link_ec).string();
    if ((group && state->second == *group) || (!folder.empty() && cwd.starts_with(folder.string())))
      out.push_back(std::stoi(name));
  }
  return out;
}

class RealPluginTest : public SupervisorTest {
 protected:
  void add_real_plugin(const std::string& id, const std::string& mode = "") {
    add_plugin(id, id);
    fs::copy_file(plugin_fixture(), plugins_dir() / id / "plugin.py");
    if (!mode.empty()) write_text(plugins_dir() / id / "mode", mode);
  }
  void start_real(SupervisorOptions options = {}) {
    SupervisorServices services;
    services.events = published_.publisher();
    // As the program runs them: each plugin's run on the session loop.
    services.session_executor = runtime_.session_executor();
    auto started = start_config_and_supervisor(runtime_.executor(), runtime_.token(), data_dir(), std::move(options),
                                               std::move(services));
    ASSERT_TRUE(started) << started.error().message();
    started_ = std::move(*started);
  }
  std::vector<std::string> html_of(const std::string& id) {
    std::vector<std::string> out;
    for (const auto& e : published_.events())
      if (auto* u = std::get_if<plugin_event::Ui>(&e); u && u->plugin_id == id) out.push_back(u->html);
    return out;
  }
};

TEST_F(RealPluginTest, ActionsReachThePluginAndDeactivationLeavesNoProcessOfItsGroup) {
  add_real_plugin("family", "family");
  start_real();
  ASSERT_TRUE(status_is("family", PluginStatus::running));
  ASSERT_TRUE(eventually([&] { return html_of("family") == std::vector<std::string>{"<p>hello</p>"}; }));

  auto acted = run(supervisor().send_action("family", "main", "click", nlohmann::json{{"n", 1}}));
  ASSERT_TRUE(acted) << acted.error().message();
  ASSERT_TRUE(eventually([&] { return html_of("family").size() == 2; }));
  EXPECT_EQ(html_of("family")[1], "<p>click {\"n\": 1}</p>");

  // A notification through the session's host takes the same way in; once the session ended it
  // costs nothing.
  auto host = PluginHost::of(*state().sessions, "family");
  ASSERT_TRUE(host);
  run(notify_plugin(*host, "event", {{"tileId", "main"}, {"action", "tap"}, {"value", 2}}));
  ASSERT_TRUE(eventually([&] { return html_of("family").size() == 3; }));
  EXPECT_EQ(html_of("family")[2], "<p>tap 2</p>");

  const fs::path pids_file = data_dir() / "data" / "family" / "family.pids";
  ASSERT_TRUE(eventually([&] { return read_text(pids_file).find(' ') != std::string::npos; }));
  pid_t shell = 0, sleeper = 0;
  std::istringstream(read_text(pids_file)) >> shell >> sleeper;
  ASSERT_GT(sleeper, 0);
  EXPECT_TRUE(alive(shell));
  EXPECT_TRUE(alive(sleeper));
  const pid_t group = getpgid(sleeper);
  EXPECT_NE(group, getpgid(0));

  write_config({{"pluginsDeactivated", {"family"}}});
  ASSERT_TRUE(status_is("family", PluginStatus::deactivated));
  const auto seen = lines("family");
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(seen.end() - 2, seen.end()), (std::vector<std::string>{"removed", "deactivated"}));
  EXPECT_TRUE(eventually([&] { return live_processes(group, {}).empty(); })) << live_processes(group, {}).size();
  EXPECT_FALSE(alive(shell));
  EXPECT_FALSE(alive(sleeper));
  EXPECT_TRUE(host->closing.is_cancelled());
  run(notify_plugin(*host, "event", {{"tileId", "main"}, {"action", "late"}}));
  EXPECT_FALSE(PluginHost::of(*state().sessions, "family"));
}

// A Python plugin written with the SDK, started through the uv stand-in as the program starts it.
class SdkPluginTest : public RealPluginTest {
 protected:
  static constexpr const char* plugin_py =
      "from plivor_sdk import Plugin\n"
      "app = Plugin()\n"
      "@app.on_ready\n"
      "def ready():\n"
      "    app.render('main', 'tile', '<p>hello</p>')\n"
      "@app.on_action('main', 'echo')\n"
      "def echo(value):\n"
      "    app.render('main', 'tile', '<p>echo %s</p>' % value)\n"
      "if __name__ == '__main__':\n"
      "    app.run()\n";
  void add_sdk_plugin(const std::string& folder, const std::string& id) {
    write_text(plugins_dir() / folder / "plivor.json", manifest_text(id, {"main"}, "python"));
    write_text(plugins_dir() / folder / "plugin.py", plugin_py);
  }
  void start_sdk() {
    SupervisorOptions options;
    options.sdk_path = source_dir() / "resources" / "sdk" / "python";
    options.uv_override = uv_stand_in();
    start_real(std::move(options));
  }
  ScopedEnv cache_{"UV_CACHE_DIR", (root_.path() / "cache").string()};
  ScopedEnv host_path_{"PYTHONPATH", std::nullopt};
};

// A stray copy of a running plugin's folder, named to sort first (its manifest first, its entry
// file later, a restart with it left there, then the folder gone) is refused under its own
// folder's name each time, and the plugin runs on from its own folder as if the copy had never
// been there; the copy's listing goes with it.
TEST_F(SdkPluginTest, AStrayCopyOfAPluginsFolderLeavesTheRunningPluginAlone) {
  add_sdk_plugin("probe", "probe");
  start_sdk();
  ASSERT_TRUE(status_is("probe", PluginStatus::running)) << ::testing::PrintToString(lines("probe"));
  const auto seen = lines("probe");
  const fs::path probe = plugins_dir() / "probe", dup = plugins_dir() / "aaa-probe";
  const std::string refusal = "duplicate plugin id \"probe\": already provided by " + probe.string();
  auto rejected = [&] { return capture_.find("plivor_core::plugins::supervisor", "plugin rejected"); };

  write_text(dup / "plivor.json", read_text(probe / "plivor.json"));
  ASSERT_TRUE(eventually([&] { return rejected().size() == 1; }));
  ASSERT_TRUE(status_is("aaa-probe", PluginStatus::failed));
  EXPECT_EQ(status_of("aaa-probe")->error, refusal);
  EXPECT_EQ(status_of("probe")->status, PluginStatus::running);

  write_text(dup / "plugin.py", plugin_py);
  ASSERT_TRUE(eventually([&] { return rejected().size() == 2; }));
  EXPECT_EQ(status_of("probe")->status, PluginStatus::running);
  EXPECT_EQ(lines("probe"), seen);

  // The next start finds the copy first and still runs the folder named after the id.
  stop();
  start_sdk();
  ASSERT_TRUE(status_is("probe", PluginStatus::running));
  ASSERT_TRUE(status_is("aaa-probe", PluginStatus::failed));
  EXPECT_EQ(status_of("aaa-probe")->error, refusal);
  {
    std::lock_guard lock(state().registry_mutex);
    EXPECT_EQ(state().registry.at("probe").folder, probe);
  }
  const auto started = capture_.find("plivor_core::plugins::supervisor", "starting plugin");
  ASSERT_EQ(started.size(), 2u);
  for (const auto& line : started) EXPECT_EQ(*line.field("path"), probe.string());

  fs::remove_all(dup);
  EXPECT_TRUE(eventually([&] { return !status_of("aaa-probe") && lines("aaa-probe").back() == "removed"; }));
  // Each refusal names both folders that declare the id.
  ASSERT_GE(rejected().size(), 3u);
  for (const auto& line : rejected()) {
    EXPECT_EQ(*line.field("plugin"), "aaa-probe");
    EXPECT_EQ(*line.field("path"), dup.string());
    EXPECT_EQ(*line.field("registeredPath"), probe.string());
    EXPECT_EQ(*line.field("error"), refusal);
  }
  EXPECT_TRUE(status_is("probe", PluginStatus::running));
  auto acted = run(supervisor().send_action("probe", "main", "echo", nlohmann::json("hi")));
  ASSERT_TRUE(acted) << acted.error().message();
  EXPECT_TRUE(eventually([&] { return !html_of("probe").empty() && html_of("probe").back() == "<p>echo hi</p>"; }));
  std::vector<std::string> listed;
  for (const auto& known : supervisor().known_plugins()) listed.push_back(known.id);
  EXPECT_EQ(listed, std::vector<std::string>{"probe"});
}

TEST_F(RealPluginTest, ShutdownEndsPluginsThatNeverAnswerInitialize) {
  for (const std::string id : {"mute-a", "mute-b", "mute-c"}) add_real_plugin(id, "silent");
  start_real();
  for (const std::string id : {"mute-a", "mute-b", "mute-c"}) ASSERT_TRUE(status_is(id, PluginStatus::starting));
  // A run honours the Stop while it still waits for initialize, so none needs the 10 s abort.
  stop();
  EXPECT_EQ(capture_.find("plivor_core::plugins::supervisor", "plugin lifecycle task did not stop in time; aborting it").size(),
            0u);
  // Every plugin process went with its task.
  EXPECT_TRUE(eventually([&] { return live_processes(std::nullopt, plugins_dir()).empty(); }));
}

}  // namespace
}  // namespace plivor::plugins::testing
