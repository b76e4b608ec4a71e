// The pinned shortcuts as the windows show them: one view per entry with its label and its image
// sources (a native icon as a data URL; for a web page its cached icon, then the two website
// icon addresses), and the snapshot of the shortcuts section built from them. Views are made on
// each request and never stored; native icons are remembered per source in the service's memo.
//
// Threads: any. The calls may wait for the shortcut worker (the application scan, an icon not
// yet remembered): on the task runtime, call them from the blocking pool.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/config/sections.hpp"
#include "core/shortcuts/pins.hpp"
#include "core/shortcuts/shortcut_service.hpp"

namespace plivor::shortcuts {

// One view per entry, in order; an entry that breaks the source rule still gets one. No error
// reaches the caller.
std::vector<PinnedShortcutView> list_pinned_shortcuts(const ShortcutService& service,
                                                      const std::vector<ShortcutEntry>& entries);

// The memo's answer, else the platform's (remembered, a failure as no icon with one warning).
std::optional<std::string> resolve_shortcut_icon(const ShortcutService& service, const IconSource& source);

// The views of the section's pinned list with its label mode, sizes and a copy of its entries.
ShortcutsSnapshot build_shortcuts_snapshot(const ShortcutService& service, const config::ShortcutsConfig& shortcuts);

}  // namespace plivor::shortcuts
