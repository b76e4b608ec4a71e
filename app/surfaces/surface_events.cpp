#include "app/surfaces/surface_events.hpp"

#include <cmath>

#include "app/host/host_operations.hpp"

namespace plivor::app::surfaces {

using nlohmann::ordered_json;

namespace {

ordered_json point(std::optional<std::array<double, 2>> p) {
  if (!p) return nullptr;
  ordered_json out = ordered_json::object();
  out["x"] = css_number((*p)[0]);
  out["y"] = css_number((*p)[1]);
  return out;
}

}  // namespace

ordered_json css_number(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

Result emit_named_surface_event(SurfaceFramework& fw, std::string_view name, const ordered_json& payload,
                                EventTarget to) {
  if (!host::valid_event_name(name)) return platform::fail("illegal event name: " + std::string(name));
  return to ? fw.emit_to(*to, name, payload) : fw.emit(name, payload);
}

Result emit_null_event(SurfaceFramework& fw, std::string_view name, EventTarget to) {
  return emit_named_surface_event(fw, name, nullptr, to);
}

ordered_json flyout_request_payload(const FlyoutRequest& request) {
  ordered_json out = ordered_json::object();
  out["generation"] = request.generation;
  out["tileId"] = request.tile_id;
  out["mode"] = request.mode == FlyoutMode::peek ? "peek" : "pinned";
  out["preserveContent"] = request.preserve_content;
  return out;
}

Result emit_bar_pointer_sample(SurfaceFramework& fw, std::optional<std::array<double, 2>> position) {
  ordered_json payload = nullptr;
  if (position) payload = ordered_json::array({css_number((*position)[0]), css_number((*position)[1])});
  return emit_named_surface_event(fw, "bar-pointer-sample", payload);
}

Result emit_surface_notice(SurfaceFramework& fw, const ShellNotice& notice, EventTarget to) {
  ordered_json payload = ordered_json::object();
  payload["key"] = notice.key;
  payload["ttlMs"] = notice.ttl_ms;
  return emit_named_surface_event(fw, "surface-notice", payload, to);
}

Result emit_flyout_closed(SurfaceFramework& fw, const FlyoutRequest& request, EventTarget to) {
  return emit_named_surface_event(fw, "flyout-closed", flyout_request_payload(request), to);
}

Result emit_flyout_pinned(SurfaceFramework& fw, const FlyoutRequest& request, EventTarget to) {
  return emit_named_surface_event(fw, "flyout-pinned", flyout_request_payload(request), to);
}

Result emit_flyout_pin_requested(SurfaceFramework& fw, std::uint64_t generation) {
  return emit_named_surface_event(fw, "flyout-pin-requested", generation);
}

Result emit_overlay_placement(SurfaceFramework& fw, std::uint64_t generation, bool up, double pointer_x, double x,
                              double y, double max_height) {
  ordered_json payload = ordered_json::object();
  payload["generation"] = generation;
  payload["direction"] = up ? "up" : "down";
  payload["pointerX"] = css_number(pointer_x);
  payload["x"] = css_number(x);
  payload["y"] = css_number(y);
  payload["maxHeight"] = css_number(max_height);
  return emit_named_surface_event(fw, "overlay-placement", payload);
}

Result emit_menu_placement(SurfaceFramework& fw, std::uint64_t generation, double anchor_x, double anchor_y) {
  ordered_json payload = ordered_json::object();
  payload["generation"] = generation;
  payload["anchorX"] = css_number(anchor_x);
  payload["anchorY"] = css_number(anchor_y);
  return emit_named_surface_event(fw, "menu-placement", payload);
}

Result emit_surface_menu(SurfaceFramework& fw, std::uint64_t generation, const nlohmann::json& items) {
  ordered_json payload = ordered_json::object();
  payload["generation"] = generation;
  payload["items"] = items;
  return emit_named_surface_event(fw, "surface-menu", payload);
}

Result emit_tooltip_placement(SurfaceFramework& fw, std::uint64_t generation, bool top, double x, double y) {
  ordered_json payload = ordered_json::object();
  payload["generation"] = generation;
  payload["side"] = top ? "top" : "bottom";
  payload["x"] = css_number(x);
  payload["y"] = css_number(y);
  return emit_named_surface_event(fw, "tooltip-placement", payload);
}

Result emit_surface_tooltip(SurfaceFramework& fw, std::uint64_t generation, std::string_view text) {
  ordered_json payload = ordered_json::object();
  payload["generation"] = generation;
  payload["text"] = std::string(text);
  return emit_named_surface_event(fw, "surface-tooltip", payload);
}

Result emit_plugin_ui(SurfaceFramework& fw, const nlohmann::json& item) {
  return emit_named_surface_event(fw, "plugin-ui", item);
}

ordered_json notification_placement_payload(std::optional<std::array<double, 2>> popup,
                                            std::optional<std::array<double, 2>> notice) {
  ordered_json out = ordered_json::object();
  out["popup"] = point(popup);
  out["notice"] = point(notice);
  return out;
}

}  // namespace plivor::app::surfaces
