/*
 * Brings the shell into line with a new display inventory or preference. apply_monitor_topology
 * builds a working inventory, chooses with select_effective_monitor and compares the result with
 * the committed state; it then either commits in place or hands over to relocate, which conceals,
 * commits and places the windows in a fixed order. After a failure inside relocate, restore shows
 * the concealed windows again. The manager's state is taken in short separate sections, so values
 * needed later are copied out of it.
 */
#include "app/surfaces/monitor_topology.hpp"

#include <algorithm>
#include <limits>

#include "app/surfaces/monitor_selection.hpp"
#include "app/surfaces/overlay_clear.hpp"
#include "app/surfaces/settings.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::surfaces {

using platform::fail;

namespace {

constexpr std::string_view bar_label = "bar";
constexpr std::string_view settings_label = "settings";
constexpr std::string_view notifications_label = "notifications";

// The pointer leads into `inventory`, so it holds only while that vector is unchanged; for the
// committed monitors that means inside the with_state call. Null covers both no id and an id that
// is not in the list.
const MonitorInfo* find_record(const std::vector<MonitorInfo>& inventory, const std::optional<std::string>& id) {
  if (!id) return nullptr;
  for (const auto& m : inventory)
    if (m.id == *id) return &m;
  return nullptr;
}

// Compares by position: the same displays in another order count as a change, as does a new label
// or primary flag, which moved() ignores.
bool same_records(const std::vector<MonitorInfo>& a, const std::vector<MonitorInfo>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const MonitorInfo &x = a[i], &y = b[i];
    if (x.id != y.id || x.label != y.label || x.x != y.x || x.y != y.y || x.width != y.width || x.height != y.height ||
        x.work_area != y.work_area || x.scale_factor != y.scale_factor || x.primary != y.primary)
      return false;
  }
  return true;
}

// Label and primary do not count: only where the shell lies and at what scale.
bool moved(const MonitorInfo* previous, const MonitorInfo& chosen) {
  if (!previous) return true;
  return previous->id != chosen.id || previous->x != chosen.x || previous->y != chosen.y ||
         previous->width != chosen.width || previous->height != chosen.height || previous->work_area != chosen.work_area ||
         previous->scale_factor != chosen.scale_factor;
}

// Runs one window call on the main thread and awaits it, wrapping an error in `failure`. The steps
// capture by reference, which holds because the caller's frame stays suspended until the result is
// back.
boost::asio::awaitable<Result> window_step(SurfaceFramework& fw, std::function<Result()> step, std::string failure) {
  auto running = on_main(fw, std::move(step));
  Result done = co_await std::move(running);
  if (!done) co_return fail(std::move(failure), done.error());
  co_return Result{};
}

// What step 7 concealed, so that a failure can show it again.
struct Concealed {
  // Set once concealing the bar has succeeded; the other two hold whether the window was visible
  // beforehand, and relocate hides only those that were.
  bool bar = false;
  bool settings = false;
  bool notifications = false;
};

boost::asio::awaitable<void> restore(SurfaceFramework& fw, Concealed c) {
  // Failures of the restoring steps are dropped: the held error is what is answered.
  if (c.bar) {
    auto showing = on_main(fw, [&fw] { return fw.show(bar_label); });
    (void)co_await std::move(showing);
  }
  if (c.settings && fw.has_window(settings_label)) {
    auto showing = on_main(fw, [&fw] { return fw.show(settings_label); });
    (void)co_await std::move(showing);
  }
  if (c.notifications && fw.has_window(notifications_label)) {
    auto showing = on_main(fw, [&fw] { return fw.show(notifications_label); });
    (void)co_await std::move(showing);
  }
}

std::string_view id_or_none(const std::optional<config::MonitorPreference>& p) {
  return p ? std::string_view(p->id) : std::string_view("none");
}

// Steps 7.5 to 7.12; a failure leaves the restoring to the caller.
boost::asio::awaitable<Result> relocate(SurfaceManager& manager, std::vector<MonitorInfo>& inventory, const MonitorInfo& chosen,
                                        const Concealed& was) {
  // `chosen` refers to the caller's own copy, not to an element of `inventory`, so it survives the
  // move into the commit.
  SurfaceFramework& fw = manager.framework();
  if (was.settings) {
    auto hiding = window_step(fw, [&fw] { return fw.hide(settings_label); }, "failed to conceal settings before monitor change");
    if (Result hidden = co_await std::move(hiding); !hidden) co_return hidden;
  }
  if (was.notifications) {
    auto concealing = conceal_transient_surface(fw, std::string(notifications_label));
    if (Result concealed = co_await std::move(concealing); !concealed)
      co_return fail("failed to conceal notifications before monitor change", concealed.error());
  }
  const config::PlivorConfig config = manager.current_config();
  auto clearing = clear_overlays_before_edge_move(manager, config.layout.position);
  if (Result cleared = co_await std::move(clearing); !cleared) co_return cleared;
  // Two empty arguments release the bar's reservation. This comes before the commit, while the
  // previous display is still the effective one.
  if (auto released = fw.schedule_appbar_update(bar_label, std::nullopt, std::nullopt); !released)
    co_return fail("failed to release the previous monitor reservation", released.error());
  // From here the manager's state names the new display. The events below follow the commit, so
  // that a window asking for the monitor state on hearing them is answered from the new selection.
  if (Result committed = manager.commit_monitor_selection(std::move(inventory), chosen); !committed) co_return committed;
  // Placed even when hidden, so that its next showing is on the new display; only a window that
  // was visible is shown and focused again.
  if (fw.has_window(settings_label)) {
    auto placing = on_main(fw, [&fw, &chosen, &config] { return place_settings_window(fw, chosen, config.settings_window); });
    if (Result placed = co_await std::move(placing); !placed) co_return placed;
    if (was.settings) {
      auto showing = window_step(fw, [&fw] { return fw.show(settings_label); }, "failed to reveal settings after monitor change");
      if (Result shown = co_await std::move(showing); !shown) co_return shown;
      auto focusing = window_step(fw, [&fw] { return fw.focus(settings_label); }, "failed to refocus settings after monitor change");
      if (Result focused = co_await std::move(focusing); !focused) co_return focused;
    }
  }
  if (auto sent = fw.emit("surface-context-changed", nullptr); !sent)
    co_return fail("failed to refresh surface work-area context", sent.error());
  if (auto sent = fw.emit("monitors-changed", nullptr); !sent)
    co_return fail("failed to report effective monitor change", sent.error());
  co_return Result{};
}

}  // namespace

// Insets are measured on the old bounds and taken off the new ones. An old 1920x1080 record at 0,0
// with work area 0,40,1920,1040 has a top inset of 40 and no others; on 2560x1440 at 0,0 that
// gives 0,40,2560,1400.
Rect carry_work_area(const MonitorInfo& old_record, const MonitorInfo& new_record) {
  // The sums run in 64 bits: a signed 32-bit origin plus an unsigned 32-bit extent can exceed
  // either 32-bit type.
  constexpr std::int64_t u32_max = std::numeric_limits<std::uint32_t>::max();
  constexpr std::int64_t i32_max = std::numeric_limits<std::int32_t>::max();
  const std::int64_t bx = old_record.x, by = old_record.y, bw = old_record.width, bh = old_record.height;
  const Rect& w = old_record.work_area;
  // A work area reaching past the old bounds yields a negative inset, which counts as 0.
  const std::int64_t left = std::max<std::int64_t>(0, w.x - bx);
  const std::int64_t top = std::max<std::int64_t>(0, w.y - by);
  const std::int64_t right = std::min(u32_max, std::max<std::int64_t>(0, (bx + bw) - (std::int64_t{w.x} + w.w)));
  const std::int64_t bottom = std::min(u32_max, std::max<std::int64_t>(0, (by + bh) - (std::int64_t{w.y} + w.h)));
  const std::int64_t W = new_record.width, H = new_record.height;
  // Left and top are served first; right and bottom take what remains, less one pixel. With a new
  // height of 30 and a top inset of 40, t is 29, b is 0 and one row is left. A zero extent stays
  // zero.
  const std::int64_t l = std::min(left, std::max<std::int64_t>(0, W - 1));
  const std::int64_t t = std::min(top, std::max<std::int64_t>(0, H - 1));
  const std::int64_t r = std::min(right, std::max<std::int64_t>(0, W - l - 1));
  const std::int64_t b = std::min(bottom, std::max<std::int64_t>(0, H - t - 1));
  return Rect{static_cast<std::int32_t>(std::min(i32_max, new_record.x + l)),
              static_cast<std::int32_t>(std::min(i32_max, new_record.y + t)),
              static_cast<std::uint32_t>(std::max<std::int64_t>(0, W - l - r)),
              static_cast<std::uint32_t>(std::max<std::int64_t>(0, H - t - b))};
}

boost::asio::awaitable<std::expected<bool, Error>> apply_monitor_topology(SurfaceManager& manager, std::optional<std::vector<MonitorInfo>> given,
                                                      std::string cause) {
  // 1, 2: the working inventory with the effective display's committed insets.
  auto prepared = manager.with_state([&](SurfaceState& s) {
    // Without a given inventory the committed list is copied, so only the preference can change
    // the choice.
    std::vector<MonitorInfo> inventory = given ? std::move(*given) : s.monitors;
    if (const MonitorInfo* old_record = find_record(s.monitors, s.effective_monitor_id)) {
      for (auto& m : inventory)
        if (m.id == old_record->id) {
          m.work_area = carry_work_area(*old_record, m);
          break;
        }
    }
    return inventory;
  });
  if (!prepared) co_return std::unexpected(prepared.error());
  std::vector<MonitorInfo> inventory = std::move(*prepared);
  // 3, 4: the choice.
  const auto preference = manager.current_config().layout.monitor;
  // Chosen after the insets were carried over, so `chosen` holds the carried work area and a
  // reported change of the work area alone does not read as a move.
  auto choice = select_effective_monitor(inventory, preference);
  if (!choice) co_return std::unexpected(choice.error());
  const MonitorInfo chosen = inventory[choice->index];
  const std::string_view fallback = choice->fallback_reason;
  const std::size_t connected = inventory.size();
  // 5: what changed.
  struct Changes {
    std::optional<std::string> previous;
    bool inventory = false;
    bool moved = false;
  };
  // The previous id is copied as a string because the record it comes from can be replaced once
  // the lock is released.
  auto compared = manager.with_state([&](SurfaceState& s) {
    const MonitorInfo* previous = find_record(s.monitors, s.effective_monitor_id);
    return Changes{previous ? std::optional<std::string>(previous->id) : std::nullopt, !same_records(s.monitors, inventory),
                   moved(previous, chosen)};
  });
  if (!compared) co_return std::unexpected(compared.error());
  SurfaceFramework& fw = manager.framework();
  // 6: nothing moved: record the inventory.
  if (!compared->moved) {
    // Committed even though the shell stays put, so that new labels, primary flags or other
    // displays are in the state before the event goes out.
    if (Result committed = manager.commit_monitor_selection(std::move(inventory), chosen); !committed)
      co_return std::unexpected(committed.error());
    // A preference change is announced even with equal records, since the `preferredConnected` of
    // get_monitor_state can differ.
    if (compared->inventory || cause == "preference") {
      if (auto sent = fw.emit("monitors-changed", nullptr); !sent)
        co_return std::unexpected(Error("failed to report monitor inventory change", sent.error()));
    }
    if (compared->inventory)
      logging::info(monitor_selection_target, "monitor topology changed without relocating surfaces",
                    {{"reason", cause}, {"preferred", id_or_none(preference)}, {"effective", chosen.id},
                     {"fallback_reason", fallback}, {"connected", connected}});
    co_return false;
  }
  // 7: relocation.
  if (!fw.has_window(bar_label)) co_return std::unexpected(Error("bar surface is unavailable during monitor change"));
  // Visibility is read before anything is concealed, so an error up to here, or in concealing the
  // bar, returns with nothing to show again.
  Concealed was;
  if (fw.has_window(settings_label)) {
    auto visible = fw.visible(settings_label);
    if (!visible) co_return fail("failed to read settings visibility before monitor change", visible.error());
    was.settings = *visible;
  }
  if (fw.has_window(notifications_label)) {
    auto visible = fw.visible(notifications_label);
    if (!visible) co_return fail("failed to read notification visibility before monitor change", visible.error());
    was.notifications = *visible;
  }
  auto concealing = window_step(fw, [&fw] { return fw.conceal(bar_label); }, "failed to conceal bar before monitor change");
  if (Result concealed = co_await std::move(concealing); !concealed) co_return std::unexpected(concealed.error());
  was.bar = true;
  auto relocating = relocate(manager, inventory, chosen, was);
  if (Result relocated = co_await std::move(relocating); !relocated) {
    auto restoring = restore(fw, was);
    co_await std::move(restoring);
    co_return std::unexpected(relocated.error());
  }
  const std::optional<std::string>& previous = compared->previous;
  logging::info(monitor_selection_target, "effective monitor changed",
                {{"reason", cause}, {"preferred", id_or_none(preference)},
                 {"previous", previous ? std::string_view(*previous) : std::string_view("none")}, {"effective", chosen.id},
                 {"fallback_reason", fallback}, {"connected", connected}});
  co_return true;
}

}  // namespace plivor::app::surfaces
