#include "core/config/config_update.hpp"

#include "core/config/config_paths.hpp"

namespace plivor::config {

std::expected<std::vector<std::string>, std::string> update_config_value(ConfigWatcher& watcher,
                                                                         const std::filesystem::path& data_dir,
                                                                         std::string_view path, nlohmann::json value) {
  std::vector<std::string> skipped;
  auto written = watcher.update([&](const PlivorConfig& current)
                                    -> std::expected<std::pair<PlivorConfig, int>, ConfigPathError> {
    auto next = set_config_value(data_dir, current, path, std::move(value));
    if (!next) return std::unexpected(std::move(next.error()));
    skipped = std::move(next->skipped);
    return std::pair{std::move(next->config), 0};
  });
  if (written) return skipped;
  if (const auto* path_error = std::get_if<ConfigPathError>(&written.error())) {
    // The setter already ran the whole document's rules: a rule that fails is the commit's
    // validation error, as the save would have reported it.
    if (path_error->kind == ConfigPathError::Kind::Invalid)
      return std::unexpected(ConfigError::validation(path_error->detail).message());
    return std::unexpected(path_error->message());
  }
  return std::unexpected(std::get<ConfigError>(written.error()).message());
}

}  // namespace plivor::config
