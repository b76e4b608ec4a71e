// The four surface windows by kind and label. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace plivor::app::surfaces {

enum class SurfaceKind : std::uint8_t { bar = 0, overlay = 1, settings = 2, notifications = 3 };

inline constexpr std::string_view surfaces_target = "plivor::surfaces";

constexpr std::string_view label_of(SurfaceKind kind) {
  switch (kind) {
    case SurfaceKind::bar: return "bar";
    case SurfaceKind::overlay: return "overlay";
    case SurfaceKind::settings: return "settings";
    case SurfaceKind::notifications: return "notifications";
  }
  return "bar";
}

// Exactly the four lower-case labels; any other text is no kind.
constexpr std::optional<SurfaceKind> kind_from_label(std::string_view label) {
  for (auto kind : {SurfaceKind::bar, SurfaceKind::overlay, SurfaceKind::settings, SurfaceKind::notifications})
    if (label_of(kind) == label) return kind;
  return std::nullopt;
}

// The bar and the overlay live as long as the program.
constexpr bool persistent(SurfaceKind kind) { return kind == SurfaceKind::bar || kind == SurfaceKind::overlay; }

}  // namespace plivor::app::surfaces
