// What a window drawn in parts shows of itself (the overlay: flyout, menus, tooltips; the
// notifications window: its cards): the parts its page reports drawing,
// and nothing while it is concealed. Without a compositing manager a transparent
// pixel paints black, so there the window is cut to those parts; with one it keeps its whole
// region and blends the rest away. Pure; one thread at a time (the main thread).
#pragma once

#include <optional>
#include <vector>

#include "app/platform/backend.hpp"

namespace plivor::app::surfaces {

class OverlayPaint {
 public:
  // The page's parts, CSS pixels of the window.
  void report(std::vector<platform::Rect> parts) { parts_ = std::move(parts); }
  void conceal(bool concealed) { concealed_ = concealed; }
  // The region the window is drawn in, physical pixels of the window; none: all of it (with a
  // compositing manager, or before the page's first report).
  platform::InputShape shape(bool composited, double scale) const;

 private:
  std::optional<std::vector<platform::Rect>> parts_;
  bool concealed_ = false;
};

}  // namespace plivor::app::surfaces
