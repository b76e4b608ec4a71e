#include "app/surfaces/overlay_paint.hpp"

#include "app/platform/input_shape.hpp"

namespace plivor::app::surfaces {

platform::InputShape OverlayPaint::shape(bool composited, double scale) const {
  if (composited) return platform::whole_window_input;
  // Concealment is zero opacity, which only a compositing manager honours.
  if (concealed_) return std::vector<platform::Rect>{};
  if (!parts_) return platform::whole_window_input;
  return platform::click_through_shape(*parts_, scale);
}

}  // namespace plivor::app::surfaces
