// What every run of one plugin reads: built by the supervisor when it starts the plugin and
// never written by a run. Optional members are absent without windows or in tests.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/plugins/runtime/desktop_requests.hpp"
#include "core/plugins/runtime/plugin_events.hpp"
#include "core/plugins/rpc/host_methods.hpp"
#include "core/plugins/rpc/malformed_input.hpp"
#include "core/plugins/manifest/manifest.hpp"
#include "core/plugins/rpc/notifications.hpp"
#include "core/plugins/rpc/plugin_commands.hpp"
#include "core/plugins/runtime/process_command.hpp"
#include "core/plugins/runtime/python_runtime.hpp"
#include "core/runtime/clock.hpp"

namespace plivor::plugins {

// The user-interface string catalog of a language (the lifecycle's load_locale).
using LocaleLoader = std::function<std::map<std::string, std::string>(const std::filesystem::path& data_root,
                                                                      std::string_view language)>;

struct RunContext {
  std::filesystem::path plugin_dir;
  PluginManifest manifest;
  std::filesystem::path data_root;
  SupervisorOptions options;
  std::shared_ptr<MalformedInputLog> diagnostics;
  PluginEventPublisher events;
  std::shared_ptr<DesktopServices> desktop;  // present when the program runs with windows
  std::shared_ptr<PluginSettingsStore> settings;
  std::function<std::string()> language;     // the configuration's `language`
  LocaleLoader load_locale;
  std::shared_ptr<ProviderHub> providers;
  std::shared_ptr<LivePluginRegistry> registry;
  std::shared_ptr<ManagedPythonRuntime> python;
  runtime::Clock* clock = &runtime::system_clock();

  const std::string& plugin_id() const { return manifest.id; }
  std::filesystem::path logs_dir() const { return data_root / "logs"; }
  std::filesystem::path data_dir() const { return data_root / "data" / manifest.id; }
  void publish_status(PluginStatus status, std::optional<std::string> error = std::nullopt) const {
    events.publish(plugin_event::Status{manifest.id, status, std::move(error)});
  }
};

}  // namespace plivor::plugins
