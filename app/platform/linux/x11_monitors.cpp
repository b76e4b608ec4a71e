/*
 * Works out the monitors, their work areas and the scale from RandR, root window properties and
 * GDK. Bounds and work areas are read afresh on each call; only the scale and the bar's monitor
 * are kept between calls. monitor_of() picks the monitor a window overlaps most and remembers it,
 * and the dock later compares full-screen windows with it. Requests on our own connection run
 * under x_mutex.
 */
#include "app/platform/linux/x11_monitors.hpp"

#include <algorithm>
#include <span>
#include <string>

#include "app/platform/linux/x11_util.hpp"
#include "app/platform/monitor.hpp"

// X headers last: their macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>

namespace plivor::app::platform::x11 {

Monitors::Monitors(Context& context) : ctx_(context) {
  update_scale();
  handler_ = g_signal_connect(gdk_display_get_default_screen(ctx_.gdk), "monitors-changed",
                              G_CALLBACK(+[](GdkScreen*, gpointer self) { static_cast<Monitors*>(self)->changed(); }),
                              this);
}

// The handler holds a bare pointer to this object, so it has to be disconnected before the object
// goes.
void Monitors::disconnect() { g_signal_handler_disconnect(gdk_display_get_default_screen(ctx_.gdk), handler_); }

void Monitors::changed() {
  // Before the report, so that a receiver that reads the monitors in response gets the new scale.
  update_scale();
  if (ctx_.events) ctx_.events->display_changed();
}

void Monitors::update_scale() {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(ctx_.gdk);
  // X can have no primary monitor; the first one stands in, and with no monitor at all the scale
  // is 1.
  if (!monitor && gdk_display_get_n_monitors(ctx_.gdk) > 0) monitor = gdk_display_get_monitor(ctx_.gdk, 0);
  scale_ = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
}

std::expected<MonitorArea, Error> Monitors::monitor_of(NativeWindow xid) {
  auto geometry = client_geometry(ctx_.gdk_x, xid);
  if (!geometry) return std::unexpected(geometry.error());
  std::lock_guard lock(ctx_.x_mutex);
  const Bounds best = best_for(to_bounds(*geometry));
  // Until this has run once there is no bar monitor, and the dock's full-screen check answers
  // false.
  bar_monitor_ = best;
  return MonitorArea{best, work_area_of(best, std::nullopt)};
}

std::expected<MonitorReading, Error> Monitors::read(const std::optional<OwnStrip>& own) {
  std::lock_guard lock(ctx_.x_mutex);
  if (!ctx_.randr) return fail("the X server has no RandR extension");
  int count = 0;
  XRRMonitorInfo* infos = XRRGetMonitors(ctx_.dpy, ctx_.root, True, &count);
  if (!infos) return fail("the X server answered no RandR monitor list");
  MonitorReading reading;
  const Atom edid = atom(ctx_.dpy, "EDID");
  // May be null; the monitors are then still listed, but those with an output get no device name,
  // path or product name.
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(ctx_.dpy, ctx_.root);
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = infos[i];
    MonitorRecord record;
    record.bounds = {m.x, m.y, static_cast<std::uint32_t>(std::max(0, m.width)),
                     static_cast<std::uint32_t>(std::max(0, m.height))};
    if (m.noutput > 0) {
      if (XRROutputInfo* output = resources ? XRRGetOutputInfo(ctx_.dpy, resources, m.outputs[0]) : nullptr) {
        record.device_name = std::string(output->name, static_cast<std::size_t>(output->nameLen));
        XRRFreeOutputInfo(output);
      }
      if (auto block = output_property(m.outputs[0], edid); block && block->size() >= 128 && record.device_name) {
        std::span<const std::uint8_t> base(block->data(), 128);
        // The connector name plus 256 hex digits for the 128 bytes, so another monitor model on
        // the same connector gets another path.
        record.device_path = *record.device_name + "/" + lower_hex(base);
        record.friendly_name = edid_product_name(base);
      }
    } else if (char* name = XGetAtomName(ctx_.dpy, m.name)) {
      record.device_name = name;
      XFree(name);
    }
    record.work_area = to_rect(work_area_of(to_bounds(record.bounds), own));
    record.scale_factor = scale_.load();
    if (m.primary) reading.primary = record;
    reading.monitors.push_back(std::move(record));
  }
  XRRFreeMonitors(infos);
  if (resources) XRRFreeScreenResources(resources);
  (void)take_error(ctx_.dpy);
  if (!reading.primary) {
    // Without a primary, takes the monitor that contains the point (0, 0). One at x = -1920 with
    // width 1920 ends at 0 and does not match. The 64-bit sums keep a negative x from wrapping
    // when the unsigned width is added.
    for (const auto& r : reading.monitors)
      if (r.bounds.x <= 0 && r.bounds.y <= 0 && std::int64_t{r.bounds.x} + r.bounds.w > 0 &&
          std::int64_t{r.bounds.y} + r.bounds.h > 0)
        reading.primary = r;
  }
  return reading;
}

Bounds Monitors::best_for(const Bounds& window) {
  auto monitors = bounds();
  // bounds() returns at least one entry, so front() is valid.
  Bounds best = monitors.front();
  std::int64_t best_area = -1;
  for (const Bounds& m : monitors)
    if (const std::int64_t a = area(intersect(m, window)); a > best_area) {
      best = m;
      best_area = a;
    }
  return best;
}

std::vector<Bounds> Monitors::bounds() {
  std::vector<Bounds> out;
  if (ctx_.randr) {
    int count = 0;
    if (XRRMonitorInfo* infos = XRRGetMonitors(ctx_.dpy, ctx_.root, True, &count)) {
      for (int i = 0; i < count; ++i)
        out.push_back(to_bounds(Rect{infos[i].x, infos[i].y, static_cast<std::uint32_t>(std::max(0, infos[i].width)),
                                     static_cast<std::uint32_t>(std::max(0, infos[i].height))}));
      XRRFreeMonitors(infos);
    }
  }
  // Without RandR or its list, the whole screen counts as one monitor.
  if (out.empty())
    out.push_back({0, 0, DisplayWidth(ctx_.dpy, DefaultScreen(ctx_.dpy)), DisplayHeight(ctx_.dpy, DefaultScreen(ctx_.dpy))});
  return out;
}

Bounds Monitors::work_area_of(const Bounds& monitor, const std::optional<OwnStrip>& own) {
  Bounds work = monitor;
  const Atoms& a = ctx_.atoms;
  if (auto area = cardinals(ctx_.dpy, ctx_.root, a.workarea, XA_CARDINAL); area && area->size() >= 4) {
    std::size_t desktop = 0;
    if (auto current = cardinals(ctx_.dpy, ctx_.root, a.desktop, XA_CARDINAL); current && !current->empty())
      desktop = (*current)[0];
    // Each desktop has four values. Desktop 2 needs 12 of them; if the list holds only 4, the
    // first set is used.
    if ((desktop + 1) * 4 > area->size()) desktop = 0;
    const auto* v = area->data() + desktop * 4;
    // The property gives x, y, width and height, while Bounds wants edges: {0, 27, 1920, 1053}
    // becomes left 0, top 27, right 1920, bottom 1080.
    const Bounds screen_work{static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1]),
                             saturate_i32(static_cast<std::int64_t>(v[0] + v[2])),
                             saturate_i32(static_cast<std::int64_t>(v[1] + v[3]))};
    const Bounds inside = intersect(monitor, screen_work);
    // A monitor wholly outside the published area keeps its full bounds rather than an empty work
    // area.
    if (inside.width() > 0 && inside.height() > 0) work = inside;
  }
  // The published area already leaves out our own strip, so it is worked out again from the other
  // windows' struts.
  if (own && overlaps(own->strip, monitor))
    work = work_area_without_own_strip(work, monitor, own->edge, struts_except(ctx_, own->proxy), screen_height(ctx_));
  return work;
}

std::optional<std::vector<std::uint8_t>> Monitors::output_property(unsigned long output, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so up to 1024 bytes are read. A missing property still returns
  // Success, but with format 0, which the format test catches.
  if (XRRGetOutputProperty(ctx_.dpy, output, property, 0, 256, False, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) != Success ||
      format != 8 || !data) {
    if (data) XFree(data);
    return std::nullopt;
  }
  std::vector<std::uint8_t> out(data, data + count);
  XFree(data);
  return out;
}

}  // namespace plivor::app::platform::x11
