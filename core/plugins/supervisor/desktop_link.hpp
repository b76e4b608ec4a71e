#pragma once
// Whether a supervisor's plugins get the desktop services (popups, audio) besides their commands:
// the same answer every plugin's initialize request carries in its capabilities.

namespace plivor::plugins {

class PluginSupervisor;

bool has_desktop_services(const PluginSupervisor& supervisor);

}  // namespace plivor::plugins
