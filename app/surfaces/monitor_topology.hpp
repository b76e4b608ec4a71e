// A new monitor inventory or a changed monitor preference: the effective monitor is chosen
// again, and when it moved (another display, or new geometry or scale) the shell is relocated:
// the bar and the open windows concealed, the overlays closed, the old reservation released, the
// selection committed, the settings window placed again and every window told.
//
// Threads: a task on the runtime; window steps run on the main thread and are awaited. The
// lifecycle lock is held only to copy, compare and commit.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "app/surfaces/surface_manager.hpp"

namespace plivor::app::surfaces {

// The old record's insets applied to the new bounds, keeping at least a pixel each way: a
// change of the system work area alone leaves the committed one as it was.
Rect carry_work_area(const MonitorInfo& old_record, const MonitorInfo& new_record);

// `inventory` none: the committed one, with the preference applied again. `cause` is "topology"
// (a display change) or "preference" (layout.monitor changed), logged as `reason`. Whether the
// shell was relocated.
boost::asio::awaitable<std::expected<bool, Error>> apply_monitor_topology(SurfaceManager& manager, std::optional<std::vector<MonitorInfo>> inventory,
                                                      std::string cause);

}  // namespace plivor::app::surfaces
