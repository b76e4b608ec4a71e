#include "app/lifecycle/entry.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/context/app_context.hpp"
#include "app/updater/installer.hpp"
#include "core/semver/semver.hpp"
#include "app/diagnostics/memory_probe.hpp"
#include "app/host/gtk/web_view_settings.hpp"
#include "app/host/restart.hpp"
#include "app/lifecycle/runtime_check.hpp"
#include "app/platform/painted_shape.hpp"
#include "core/logging/log.hpp"
#include "plivor/version.hpp"

namespace plivor::app::lifecycle {

int fail(std::string_view error) {
  std::fprintf(stderr, "plivor: %.*s\n", static_cast<int>(error.size()), error.data());
  return EXIT_FAILURE;
}

std::expected<DesktopChoices, int> prepare_desktop(
    const PlivorPaths& paths, const std::expected<config::PlivorConfig, config::ConfigError>& early_config) {
  logging::info("plivor", "plivor starting", {{"version", plivor::version_text}, {"data_dir", paths.data_dir}});
  const auto mode = diagnostics::mode_from_env(std::getenv("PLIVOR_MEMORY_PROBE"));
  if (!mode) {
    logging::error("plivor", "invalid memory probe; unset PLIVOR_MEMORY_PROBE and restart", {{"error", mode.error()}});
    return std::unexpected(fail(mode.error()));
  }
  if (*mode != diagnostics::Mode::none)
    logging::warn("plivor", "memory probe enabled for this process; unset PLIVOR_MEMORY_PROBE and restart for normal operation",
                  {{"app_pid", static_cast<std::uint32_t>(::getpid())}, {"mode", diagnostics::mode_name(*mode)}});
  if (!early_config)
    logging::warn("plivor", "config.json could not be read before startup; rendering fell back to auto",
                  {{"error", early_config.error().message()}});
  const std::string language = early_config ? early_config->language : "en";
  const auto rendering = early_config ? early_config->rendering : config::RenderingMode::automatic;
  // Where a compositing manager blends the windows, the engine's software path would lay each
  // repaint of a translucent window over its last frame (a tile repainting turns its part of the
  // bar opaque): its compositing path draws there, unless software rendering is asked for.
  const bool blended = platform::compositing_manager_running();
  const bool software_rendering =
      rendering == config::RenderingMode::software ||
      (rendering == config::RenderingMode::automatic && !host::has_render_device() && !blended);
  // The web engine's environment, set before the task runtime and the font judge start: a
  // setenv while another thread reads the environment (a plugin's start copies it, fontconfig
  // reads the language) is undefined.
  host::prepare_web_environment(software_rendering, blended);

  // No minimum web-runtime version is named by this build's context.
  if (auto runtime_ok = ensure_web_runtime(paths.data_dir, language, std::nullopt, query_webkit_version, show_gtk_error_box);
      !runtime_ok)
    return std::unexpected(fail(runtime_ok.error()));
  return DesktopChoices{*mode, software_rendering, rendering};
}

std::optional<int> claim_single_instance(std::unique_ptr<InstanceLock>& out, int argc, char** argv) {
  const auto folder = instance_folder(std::getenv("XDG_RUNTIME_DIR"), std::filesystem::temp_directory_path());
  if (!folder) {
    logging::warn("plivor", "cannot claim the single instance; starting anyway", {{"error", folder.error()}});
    return std::nullopt;
  }
  const char* display = std::getenv("DISPLAY");
  HandoffMessage message{{argv, argv + argc}, {}};
  std::error_code ec;
  message.working_dir = std::filesystem::current_path(ec);
  auto acquired = acquire_instance(*folder, instance_name(context::app_identifier, display ? display : ""), message);
  if (!acquired) {
    logging::warn("plivor", "cannot claim the single instance; starting anyway", {{"error", acquired.error()}});
    return std::nullopt;
  }
  if (auto* handed = std::get_if<HandedOver>(&*acquired)) {
    logging::info("plivor", "plivor already runs on this display; handed this start over", {{"delivered", handed->delivered}});
    return 0;
  }
  out = std::move(std::get<std::unique_ptr<InstanceLock>>(*acquired));
  return std::nullopt;
}

std::optional<std::string> take_updated_from() {
  const char* value = std::getenv(updater::updated_from_variable);
  std::optional<std::string> out;
  if (value != nullptr && std::string_view(value).size() <= 64 && semver::SemVer::parse(value)) out = value;
  ::unsetenv(updater::updated_from_variable);
  return out;
}

int restart_program(char** argv, logging::LogWriterGuard log) {
  logging::info("plivor", "restarting plivor");
  { auto drained = std::move(log); }  // write out the lines before the image is replaced
  const std::string failed = host::restart_program(argv);
  std::fprintf(stderr, "plivor: %s\n", failed.c_str());
  return EXIT_FAILURE;
}

}  // namespace plivor::app::lifecycle
