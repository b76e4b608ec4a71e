// Start-up and memory of the four windows: the shell's own build in the host (with a stub back
// end) beside the floor, a bare program of four WebKitGTK windows sharing one web process, each
// loading a page that reports itself. Every start is a fresh process; the runs alternate.
//
//   xvfb-run -a build/release/app/host/host_startup_bench --runs 20 [--stages]
//
// Prints, for each program, the time from process start until every window is ready (the shell:
// `surface_ready` from all four; the floor: all four pages ran their script), its median, 75th
// percentile and maximum, and the proportional set size of the process tree beside the floor's.
// Each start's JSON (--stages) also holds the native process's own unique set size and each
// process's anonymous memory, which, unlike its PSS, does not depend on other WebKit programs
// running on the machine at the same time.
#include "app/context/app_context.hpp"
#include "app/host/bench/proc_tree.hpp"
#include "app/host/desktop_host.hpp"
#include "app/host/tests/shell_stub/shell_stub.hpp"

#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace plivor::app;
using nlohmann::json;

const char* const labels[] = {"bar", "overlay", "settings", "notifications"};

double ms_since_process_start() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  // Field 22 (starttime) is the 20th after the command name (fields 3 to 21 skipped).
  for (int i = 0; i < 19; ++i) rest >> field;
  unsigned long long start_ticks = 0;
  rest >> start_ticks;
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return (static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 -
          static_cast<double>(start_ticks) / static_cast<double>(sysconf(_SC_CLK_TCK))) *
         1000.0;
}

// The proportional set size of a process and all its descendants, in KiB, with each process's
// PSS and anonymous memory.
long tree_pss_kib(pid_t root, json* each = nullptr, json* each_anonymous = nullptr) {
  const std::set<pid_t> tree = bench::tree_pids(root);
  long total = 0;
  for (pid_t pid : tree) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!std::getline(comm, name)) continue;  // gone meanwhile
    const long kib = bench::rollup_kib(pid, "Pss");
    total += kib;
    if (each) (*each)[name] = each->value(name, 0L) + kib;
    if (each_anonymous) (*each_anonymous)[name] = each_anonymous->value(name, 0L) + bench::rollup_kib(pid, "Anonymous");
  }
  return total;
}

// The unique set size of one process (its private pages), in KiB.
long uss_kib(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  long total = 0;
  for (std::string line; std::getline(rollup, line);)
    if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0)
      total += std::stol(line.substr(line.find(':') + 1));
  return total;
}

// Lets memory settle after the last window is ready, then reports and ends the run.
void finish(json result, GMainLoop* loop) {
  g_timeout_add_once(1000, [](gpointer data) {
    auto* pending = static_cast<std::pair<json, GMainLoop*>*>(data);
    json each = json::object(), anonymous = json::object();
    pending->first["pssKib"] = tree_pss_kib(getpid(), &each, &anonymous);
    pending->first["pssByProcess"] = each;
    pending->first["anonymousKibByProcess"] = anonymous;
    pending->first["nativeUssKib"] = uss_kib(getpid());
    std::printf("%s\n", pending->first.dump().c_str());
    std::fflush(stdout);
    g_main_loop_quit(pending->second);
    delete pending;
  }, new std::pair<json, GMainLoop*>(std::move(result), loop));
}

int run_shell() {
  auto ctx = context::build_app_context(context::AssetSet(context::shell_assets()));
  if (!ctx.assets.built()) {
    std::fprintf(stderr, "host_startup_bench: this build has no front end\n");
    return 1;
  }
  host::CommandDispatcher dispatcher;
  host::StateRegistry state;
  json result{{"program", "plivor"}, {"stages", json::object()}};
  std::set<std::string> ready;
  GMainLoop* loop = nullptr;
  auto stage = [&](const std::string& window, const std::string& what) {
    result["stages"][window][what] = ms_since_process_start();
  };
  host::testing::add_shell_stub(
      dispatcher,
      [&](const std::string& window, const std::string& command, const json&) {
        result["calls"][window].push_back({command, std::lround(ms_since_process_start())});
        if (command == "get_ui_state") stage(window, "snapshot asked");
        if (command != "surface_ready") return;
        stage(window, "ready");
        ready.insert(window);
        if (ready.size() == std::size(labels)) {
          result["readyMs"] = ms_since_process_start();
          finish(result, loop);
        }
      },
      [&](const std::string& window, const json& args) {
        if (args.value("message", "") == "window booted") result["stages"][window]["page"] = args["fields"];
      });
  host::HostConfig config;
  config.context = &ctx;
  config.dispatcher = &dispatcher;
  config.state = &state;
  config.home = std::filesystem::temp_directory_path() / "plivor-bench-home";
  config.software_rendering = true;
  config.on_page_loaded = [&](const std::string& label) { stage(label, "loaded"); };
  result["hostMs"] = ms_since_process_start();
  host::DesktopHost host(std::move(config));
  for (const char* label : labels) {
    host::WindowOptions options;
    options.label = label;
    if (auto r = host.create_window(options); !r) {
      std::fprintf(stderr, "host_startup_bench: %s\n", r.error().c_str());
      return 1;
    }
    stage(label, "created");
  }
  host.show("bar");
  loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}

int run_floor() {
  json result{{"program", "floor"}};
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  int ready = 0;
  WebKitWebContext* web_context = webkit_web_context_new();
  WebKitWebView* first = nullptr;
  std::vector<GtkWidget*> windows;
  auto on_ready = +[](WebKitUserContentManager*, JSCValue*, gpointer data) {
    auto* state = static_cast<std::pair<int*, std::pair<json*, GMainLoop*>>*>(data);
    if (++*state->first == 4) {
      (*state->second.first)["readyMs"] = ms_since_process_start();
      finish(*state->second.first, state->second.second);
    }
  };
  auto* state = new std::pair<int*, std::pair<json*, GMainLoop*>>(&ready, {&result, loop});
  for (int i = 0; i < 4; ++i) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "ready");
    g_signal_connect(content, "script-message-received::ready", G_CALLBACK(on_ready), state);
    WebKitWebView* view =
        first ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first, "user-content-manager",
                                             content, nullptr))
              : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                             content, nullptr));
    if (!first) first = view;
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    gtk_widget_realize(window);
    if (i == 0) gtk_widget_show(window);
    webkit_web_view_load_html(view,
                              "<!doctype html><html><body><div id=root>floor</div><script>"
                              "window.webkit.messageHandlers.ready.postMessage('ready');</script></body></html>",
                              "http://localhost/");
    windows.push_back(window);
  }
  g_main_loop_run(loop);
  for (GtkWidget* w : windows) gtk_widget_destroy(w);
  g_object_unref(web_context);
  g_main_loop_unref(loop);
  delete state;
  return 0;
}

// One fresh process per start.
json start_one(const char* self, const char* program) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl(self, self, "--one", program, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return json::parse(text, nullptr, false);
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  // The web views must not wait for a render device a virtual display does not have.
  ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  if (argc == 3 && std::strcmp(argv[1], "--one") == 0) {
    if (!gtk_init_check(&argc, &argv)) {
      std::fprintf(stderr, "host_startup_bench: no display (run it under xvfb-run)\n");
      return 1;
    }
    return std::strcmp(argv[2], "floor") == 0 ? run_floor() : run_shell();
  }
  int runs = 10;
  bool stages = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "--stages") == 0) stages = true;
  }
  std::map<std::string, std::vector<double>> ready, pss;
  for (int i = 0; i < runs; ++i) {
    for (const char* program : {"plivor", "floor"}) {
      json r = start_one("/proc/self/exe", program);
      if (!r.is_object() || !r.contains("readyMs")) {
        std::fprintf(stderr, "host_startup_bench: a %s start failed\n", program);
        return 1;
      }
      ready[program].push_back(r["readyMs"].get<double>());
      pss[program].push_back(r["pssKib"].get<double>());
      if (stages) std::printf("%s\n", r.dump().c_str());
    }
  }
  for (const char* program : {"plivor", "floor"}) {
    const auto& r = ready[program];
    double mean_pss = 0;
    for (double p : pss[program]) mean_pss += p;
    mean_pss /= static_cast<double>(pss[program].size());
    std::printf("%-7s all windows ready: median %.0f ms, p75 %.0f ms, max %.0f ms; tree PSS %.1f MiB\n", program,
                percentile(r, 0.5), percentile(r, 0.75), *std::max_element(r.begin(), r.end()), mean_pss / 1024);
  }
  auto mean = [](const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return s / static_cast<double>(v.size());
  };
  std::printf("tree PSS plivor / floor: %.2fx over %d runs each\n", mean(pss["plivor"]) / mean(pss["floor"]), runs);
  return 0;
}
