// plivor-dev monitors: the monitor inventory as the bar sees it, one JSON object per monitor in
// screen order.
#include <gtk/gtk.h>

#include <cstdio>

#include "app/host/main_thread.hpp"
#include "app/platform/platform.hpp"
#include "app/platform/x11_backend.hpp"
#include "command.hpp"
#include "core/json/writer.hpp"

namespace {

using namespace plivor::app::platform;

int run(std::span<const std::string_view> args);

const plivor::dev::Command command{
    "monitors", "", "print one JSON object per monitor: id, label, bounds, workArea, scaleFactor, primary", &run};
PLIVOR_DEV_COMMAND(command);

int run(std::span<const std::string_view> args) {
  if (!args.empty()) return plivor::dev::usage_error(command);
  // Unlike `gtk_init`, this returns false when no display can be opened instead of ending the
  // process, so the command can print its own message.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "plivor-dev monitors: cannot open the display\n");
    return 1;
  }
  plivor::app::host::mark_main_thread();
  auto backend = make_x11_backend();
  if (!backend) {
    std::fprintf(stderr, "plivor-dev monitors: %s\n", backend.error().full_text().c_str());
    return 1;
  }
  // The first star unwraps the expected, the second the pointer in it. `backend` is declared
  // earlier and so is destroyed after `platform`.
  Platform platform(**backend);
  for (const MonitorInfo& m : platform.query_monitor_inventory()) {
    nlohmann::ordered_json out;
    out["id"] = m.id;
    out["label"] = m.label;
    out["x"] = m.x;
    out["y"] = m.y;
    out["width"] = m.width;
    out["height"] = m.height;
    // Four plain numbers in braces become a JSON array in the order x, y, width, height: an area
    // at 0,27 of 1920 by 1053 prints as [0,27,1920,1053].
    out["workArea"] = {m.work_area.x, m.work_area.y, m.work_area.w, m.work_area.h};
    out["scaleFactor"] = m.scale_factor;
    out["primary"] = m.primary;
    std::printf("%s\n", plivor::json::to_compact(out).c_str());
  }
  return 0;
}

}  // namespace
