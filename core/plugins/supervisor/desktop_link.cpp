/*
 * Reads the supervisor's own services and reports whether a desktop pointer is set, caching
 * nothing.
 */
#include "core/plugins/supervisor/desktop_link.hpp"

#include "core/plugins/supervisor/supervisor_state.hpp"

namespace plivor::plugins {

bool has_desktop_services(const PluginSupervisor& supervisor) {
  return detail::state_of(supervisor).services.desktop != nullptr;
}

}  // namespace plivor::plugins
