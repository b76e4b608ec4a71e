// plivor-dev surface-layout <flyout|menu|tooltip|notifications> <json>: runs the placement of
// that measure command on {scale, edge, workArea, trigger or anchor, dock, popupPosition,
// measure} and prints the layout in physical pixels as one JSON object, or the command's
// error text.
#include <cstdio>
#include <string>

#include "app/surfaces/measures.hpp"
#include "app/surfaces/presentation.hpp"
#include "command.hpp"
#include "core/json/writer.hpp"

namespace {

using namespace plivor::app::surfaces;
using nlohmann::json;
using nlohmann::ordered_json;
using plivor::app::platform::Rect;

// Turns one JSON argument into one placement. The fields common to the kinds are checked first,
// then the branch for the kind reads its own fields, converts and checks the measure, and calls
// the matching layout function of the surfaces code. Failures travel back as text to the entry
// function, which alone prints: the layout on standard output, or the error on standard error with
// exit code 1. No state is kept between steps.
int run(std::span<const std::string_view> args);

const plivor::dev::Command command{
    "surface-layout", "<flyout|menu|tooltip|notifications> <json>",
    "place a measure as its command does: {scale, edge, workArea [x,y,w,h], trigger [x,y,w,h] or anchor [x,y], "
    "dock, popupPosition, measure}",
    &run};
PLIVOR_DEV_COMMAND(command);

int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

// Reads a required field as T and puts the key into either error, so the user sees which field was
// wrong.
template <class T>
std::expected<T, std::string> member(const json& input, const char* key) {
  // The check has to come first: operator[] on a const JSON object has undefined behaviour for a
  // missing key.
  if (!input.contains(key)) return std::unexpected(std::string("missing `") + key + "`");
  auto value = plivor::json::from_value<T>(input[key]);
  if (!value) return std::unexpected(std::string("`") + key + "`: " + value.error().what());
  return std::move(*value);
}

// The ordered object keeps the keys in the order they are added here, so the output is stable.
ordered_json rect_json(const Rect& r) {
  ordered_json out;
  out["x"] = r.x;
  out["y"] = r.y;
  out["width"] = r.w;
  out["height"] = r.h;
  return out;
}

// The layout of one kind, or the error text.
std::expected<ordered_json, std::string> layout(std::string_view kind, const json& input) {
  const double scale = input.value("scale", 1.0);
  if (!(scale > 0.0)) return std::unexpected(std::string("`scale` must be a positive number"));
  // Checked for every kind, even for menu, whose placement doesn't use it.
  const std::string edge = input.value("edge", std::string("bottom"));
  if (edge != "top" && edge != "bottom") return std::unexpected(std::string("`edge` is \"top\" or \"bottom\""));
  auto work = member<Rect>(input, "workArea");
  if (!work) return std::unexpected(work.error());
  // A missing measure becomes null and is left for the conversion to judge. This is a copy,
  // because the input is const and a generation may have to be added.
  json measure = input.value("measure", json());
  // The tool places a measure for no particular generation.
  if (measure.is_object() && kind != "notifications" && !measure.contains("generation")) measure["generation"] = 0;
  // Wrapped under its key again so that member can read the amended copy and name `measure` in its
  // errors.
  const json with_measure = {{"measure", measure}};
  if (kind == "flyout" || kind == "tooltip") {
    auto trigger = member<Rect>(input, "trigger");
    if (!trigger) return std::unexpected(trigger.error());
    if (kind == "flyout") {
      auto m = member<OverlayMeasure>(with_measure, "measure");
      if (!m) return std::unexpected(m.error());
      // check_measure returns a text only when it objects, so a set value means failure. The same
      // test stands before each of the layout calls.
      if (auto invalid = check_measure(*m)) return std::unexpected(*invalid);
      // This layout and the tooltip's take the edge as a flag, true for bottom; the notification
      // layout takes a BarPosition.
      const auto placed = flyout_layout(*work, scale, *trigger, *m, edge == "bottom");
      ordered_json out = rect_json(placed.rect);
      out["pointerX"] = placed.pointer_x;
      out["direction"] = placed.up ? "up" : "down";
      return out;
    }
    auto m = member<TooltipMeasure>(with_measure, "measure");
    if (!m) return std::unexpected(m.error());
    if (auto invalid = check_measure(*m)) return std::unexpected(*invalid);
    const auto placed = tooltip_layout(*work, scale, *trigger, *m, edge == "bottom");
    ordered_json out = rect_json(placed.rect);
    out["side"] = placed.top ? "top" : "bottom";
    return out;
  }
  if (kind == "menu") {
    auto anchor = member<std::vector<std::int32_t>>(input, "anchor");
    if (!anchor) return std::unexpected(anchor.error());
    // Read as a list of any length, so the size must be tested before the two elements are
    // indexed; [10] and [1, 2, 3] both end here.
    if (anchor->size() != 2) return std::unexpected(std::string("`anchor` is [x, y]"));
    auto m = member<MenuMeasure>(with_measure, "measure");
    if (!m) return std::unexpected(m.error());
    if (auto invalid = check_measure(*m)) return std::unexpected(*invalid);
    return rect_json(menu_layout(*work, scale, {(*anchor)[0], (*anchor)[1]}, *m));
  }
  if (kind == "notifications") {
    auto m = member<NotificationMeasure>(with_measure, "measure");
    if (!m) return std::unexpected(m.error());
    if (auto invalid = check_measure(*m)) return std::unexpected(*invalid);
    std::optional<Rect> dock;
    // An absent dock and a null one both mean no dock; any other value must convert to a
    // rectangle.
    if (input.contains("dock") && !input["dock"].is_null()) {
      auto d = member<Rect>(input, "dock");
      if (!d) return std::unexpected(d.error());
      dock = *d;
    }
    // The default goes through the same conversion as a given value, so both take one path and a
    // bad name is reported with its key.
    auto position = plivor::json::from_value<plivor::config::PopupPosition>(input.value("popupPosition", json("bottom-right")));
    if (!position) return std::unexpected(std::string("`popupPosition`: ") + position.error().what());
    const auto placed = notification_layout(*work, scale, *m, *position,
                                            edge == "top" ? plivor::config::BarPosition::top
                                                          : plivor::config::BarPosition::bottom,
                                            dock);
    // With no window the four keys remain, each null, so the top-level shape doesn't change.
    ordered_json out = placed.window ? rect_json(*placed.window)
                                     : ordered_json{{"x", nullptr}, {"y", nullptr}, {"width", nullptr}, {"height", nullptr}};
    // A part that isn't placed is a single null here, since a default-constructed JSON value is
    // null.
    out["popup"] = placed.popup ? rect_json(*placed.popup) : ordered_json();
    out["notice"] = placed.notice ? rect_json(*placed.notice) : ordered_json();
    return out;
  }
  // Reached only after the common fields have passed, so an unknown kind with no workArea reports
  // the missing field first.
  return std::unexpected("unknown surface `" + std::string(kind) + "`; expected flyout, menu, tooltip or notifications");
}

int run(std::span<const std::string_view> args) {
  if (args.size() != 2) return plivor::dev::usage_error(command);
  // With exceptions turned off, malformed text gives a discarded value instead of a throw. The
  // next test catches that along with valid JSON that isn't an object, such as [1].
  json input = json::parse(args[1], nullptr, false);
  if (input.is_discarded() || !input.is_object()) return fail("the input is not a JSON object");
  auto out = layout(args[0], input);
  if (!out) return fail(out.error());
  std::printf("%s\n", plivor::json::to_compact(*out).c_str());
  return 0;
}

}  // namespace
