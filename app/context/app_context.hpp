// The program's compiled-in description of itself: identity, the bar's window entry, the page
// policy, the asset scope, the updater section, the embedded assets and the command grant.
// Built once before any window exists; read-only afterwards and read from any thread.
#pragma once

#include "app/context/asset_set.hpp"
#include "app/context/content_security_policy.hpp"
#include "app/context/grant.hpp"
#include "core/semver/semver.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plivor::app::context {

struct WindowEntry {
  std::string label;
  bool create = false;
  std::string url;
  std::string title;
  double width = 0, height = 0;
  bool resizable = false, transparent = false, visible = false, decorations = false;
  bool always_on_top = false, skip_taskbar = false, shadow = false, focus = true, focusable = true;
};

// An RGBA image, 8 bits per channel, rows top to bottom.
struct RgbaImage {
  unsigned width = 0, height = 0;
  std::string pixels;
};

// Decodes a PNG; nothing when the bytes are not a readable PNG.
std::optional<RgbaImage> decode_png(std::string_view bytes);

// The application identifier: the single-instance key among others.
inline constexpr std::string_view app_identifier = "dev.plivor.desktop";

struct AppContext {
  std::string product_name;
  std::string version_text;
  semver::SemVer version;
  std::string identifier;
  std::string description;
  std::vector<WindowEntry> windows;
  ContentSecurityPolicy csp;
  std::vector<std::string> asset_scope_patterns;  // "$HOME/..." glob patterns
  std::string dev_url;
  std::string front_end_dist;
  nlohmann::json updater;
  AssetSet assets;
  // The pixels of "/favicon.png" when it is a 32 x 32 image; none when the build has no icon.
  std::optional<RgbaImage> window_icon;
  // The host consults CommandGrant (static, resolved at build time) on every call.

  const WindowEntry* window(std::string_view label) const;
};

AppContext build_app_context(const AssetSet& assets);

}  // namespace plivor::app::context
