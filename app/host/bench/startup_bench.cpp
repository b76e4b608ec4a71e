// Prints the time from process start to the first window's page reporting itself loaded, and
// the resident memory of this (native) process at that moment. Run under a display (xvfb-run).
// Uses the shell's embedded build when there is one, else the host's fixture page.
#include "app/context/app_context.hpp"
#include "app/host/desktop_host.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace plivor::app::context {
const AssetTable& host_fixture_pages();
}

namespace {

double seconds_since_process_start() {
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
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 -
         static_cast<double>(start_ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace plivor::app;
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "host_startup_bench: no display (run it under xvfb-run)\n");
    return 1;
  }
  const auto& table = context::shell_assets().built ? context::shell_assets() : context::host_fixture_pages();
  auto ctx = context::build_app_context(context::AssetSet(table));
  host::CommandDispatcher dispatcher;
  host::StateRegistry state;
  host::HostConfig config;
  config.context = &ctx;
  config.dispatcher = &dispatcher;
  config.state = &state;
  config.home = g_get_home_dir();
  config.software_rendering = true;
  bool reported = false;
  host::DesktopHost* host_ptr = nullptr;
  config.on_page_loaded = [&](const std::string& label) {
    if (reported) return;
    reported = true;
    std::printf("first page loaded (%s): %.3f s after process start; native resident memory %ld KiB\n",
                label.c_str(), seconds_since_process_start(), resident_kib());
    std::printf("front end: %s\n", table.built && &table == &context::shell_assets() ? "shell build" : "fixture page");
    host_ptr->quit();
  };
  host::DesktopHost host(std::move(config));
  host_ptr = &host;
  for (const char* label : {"bar", "overlay", "settings", "notifications"}) {
    host::WindowOptions options;
    options.label = label;
    if (auto r = host.create_window(options); !r) {
      std::fprintf(stderr, "host_startup_bench: %s\n", r.error().c_str());
      return 1;
    }
  }
  host.show("bar");
  host.run();
  return 0;
}
