/*
 * Gathers what a theme list shows for each known name and turns it into ordered JSON. For each
 * theme the resolved tokens supply colours and fonts and then move into a preview, which applies
 * the theme's settings to the given configuration and takes over the resulting layout and
 * appearance. The JSON side reuses the configuration's own writers and reads their text back.
 */
#include "core/theme_store/theme_list.hpp"

#include <string_view>
#include <utility>

#include "core/config/config_json.hpp"
#include "core/config/config_paths.hpp"
#include "core/json/reader.hpp"
#include "core/logging/log.hpp"
#include "core/themes/dropin_themes.hpp"

namespace plivor::themes {

namespace {

constexpr std::string_view log_target = "plivor_core::themes";

// An absent token and one with an empty value look the same to the caller.
std::string token_or_empty(const TokenMap& tokens, const std::string& name) {
  const auto it = tokens.find(name);
  return it == tokens.end() ? std::string() : it->second;
}

// The configuration's own compact writers keep config.json's member order; reading their text
// back in order gives the same members without a second description of them.
nlohmann::ordered_json ordered_from_compact(const std::string& text) {
  auto value = json::parse_ordered(text);
  // Text that cannot be parsed gives an empty object, so a caller always has an object to work
  // with.
  return value ? std::move(*value) : nlohmann::ordered_json::object();
}

}  // namespace

ThemePreview preview_theme_settings(const config::PlivorConfig& config, TokenMap tokens,
                                    const nlohmann::json& settings) {
  auto applied = config::apply_allowed_theme_settings(config, settings);
  for (const std::string& warning : applied.skipped) {
    logging::warn(log_target, "ignored invalid theme setting in preview", {{"warning", warning}});
  }
  // The parts are moved out of the applied result; the caller's configuration is const and stays
  // as it was.
  ThemePreview preview{std::move(applied.config.layout), std::move(applied.config.appearance)};
  // Replaces whatever tokens the configuration's appearance carried, so the preview shows the
  // theme's own.
  preview.appearance.tokens = std::move(tokens);
  return preview;
}

std::vector<ThemeInfo> list_theme_infos(const std::filesystem::path& data_dir, const config::PlivorConfig& config) {
  std::vector<ThemeInfo> infos;
  for (std::string& name : list_theme_names(data_dir)) {
    ThemeInfo info;
    TokenMap tokens = resolve_theme_tokens(data_dir, name);
    info.source = is_bundled_theme_name(name) ? ThemeSource::bundled : ThemeSource::dropin;
    info.active = config.theme == name;
    info.meta = load_dropin_theme_meta(data_dir, name);
    info.problem = dropin_theme_problem(data_dir, name);
    info.colors = {token_or_empty(tokens, "--pv-accent"), token_or_empty(tokens, "--pv-accent-2"),
                   token_or_empty(tokens, "--pv-bar-bg"), token_or_empty(tokens, "--pv-text")};
    info.fonts.sans = {token_or_empty(tokens, "--pv-font-sans"), token_or_empty(tokens, "--pv-font-sans-source")};
    info.fonts.mono = {token_or_empty(tokens, "--pv-font-mono"), token_or_empty(tokens, "--pv-font-mono-source")};
    // Moves the tokens away, so the colours and fonts above must be read first.
    info.preview = preview_theme_settings(config, std::move(tokens), resolve_theme_settings(data_dir, name));
    // Moved last, because the lookups and the comparison with the active theme above still need
    // the name.
    info.name = std::move(name);
    infos.push_back(std::move(info));
  }
  return infos;
}

nlohmann::ordered_json theme_preview_to_json(const ThemePreview& preview) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // The layout writer's text is a bare member without outer braces. They are added here to make it
  // parseable, and the next line takes the inner object out again.
  const auto layout = ordered_from_compact("{" + config::serialize_layout_config(preview.layout) + "}");
  // The contains check is needed because operator[] on a const JSON object has undefined behaviour
  // for a missing key.
  out["layout"] = layout.contains("layout") ? layout["layout"] : nlohmann::ordered_json::object();
  out["appearance"] = ordered_from_compact(config::appearance_config_compact(preview.appearance));
  return out;
}

nlohmann::ordered_json theme_info_to_json(const ThemeInfo& info) {
  nlohmann::ordered_json out = json::to_ordered(info);
  // Added after the record's members, which puts it last in the ordered object.
  if (info.problem) out["problem"] = *info.problem;
  return out;
}

nlohmann::ordered_json theme_infos_to_json(const std::vector<ThemeInfo>& infos) {
  // Starting from an array makes an empty list come out as [] and not as null.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const ThemeInfo& info : infos) out.push_back(theme_info_to_json(info));
  return out;
}

}  // namespace plivor::themes
