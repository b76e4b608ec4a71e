// Which window may make which call: the application's commands and the host's own operations,
// resolved at build time. Deny-by-default; read-only, any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plivor::app::context {

enum class WindowMask : std::uint8_t {
  none = 0,
  bar = 1,
  notifications = 2,
  overlay = 4,
  settings = 8,
  all = 15,
};

constexpr WindowMask operator|(WindowMask a, WindowMask b) {
  return static_cast<WindowMask>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool has(WindowMask set, WindowMask one) {
  return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(one)) != 0;
}

// The window labels in the grant's order.
inline constexpr std::string_view window_labels[] = {"bar", "notifications", "overlay", "settings"};
std::optional<WindowMask> window_from_label(std::string_view label);

struct GrantEntry {
  std::string_view key;  // an application command, or "plugin:<area>|<command>"
  WindowMask windows;
};

// Where the calling page comes from: only the application's own pages are local.
enum class CallOrigin { local, remote };

class CommandGrant {
 public:
  // The application commands, sorted by name.
  static std::span<const GrantEntry> app_commands();
  // The host operations the front end may reach, sorted by key.
  static std::span<const GrantEntry> host_operations();

  // The windows granted the key, or none when no window is.
  static WindowMask windows_for(std::string_view key);

  // Passes when the key is granted to this label for a local page. Otherwise "Command <key> not
  // found" for a key no window is granted, "Command <key> not allowed by ACL" for the rest.
  static std::expected<void, std::string> check(std::string_view key, std::string_view window_label,
                                                CallOrigin origin);

  // The permission identifiers of a command ("allow-update-config", "deny-update-config").
  static std::string allow_permission(std::string_view command);
  static std::string deny_permission(std::string_view command);
};

}  // namespace plivor::app::context
