#pragma once
// The shared owner of the pinned-shortcut operations, the application list and the icon cache.
// Only its handle exists so far: the MCP server state holds one and passes it on.

#include <memory>

namespace plivor::shortcuts {

class ShortcutService {};

using ShortcutServiceHandle = std::shared_ptr<ShortcutService>;

}  // namespace plivor::shortcuts
