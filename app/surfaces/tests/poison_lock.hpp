// Leaves the surface lifecycle lock as a holder that failed inside it does: poisoned.
#pragma once

#include <stdexcept>

#include "app/surfaces/surface_manager.hpp"

namespace plivor::app::surfaces::testing {

inline void poison_lifecycle_lock(SurfaceManager& manager) {
  try {
    (void)manager.with_state([](SurfaceState&) -> int { throw std::runtime_error("a holder failed"); });
  } catch (const std::runtime_error&) {
  }
}

}  // namespace plivor::app::surfaces::testing
