/*
 * Assembles the program's fixed description from constants, the version text and the embedded
 * assets. build_app_context() fills in the single bar window, parses the version and decodes the
 * icon through decode_png().
 */
#include "app/context/app_context.hpp"

#include "plivor/version.hpp"

#include <png.h>

#include <stdexcept>

namespace plivor::app::context {

std::optional<RgbaImage> decode_png(std::string_view bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  // Set between the two libpng calls: the first fills in the dimensions, the second converts to
  // this format. It must also precede PNG_IMAGE_SIZE, which derives the buffer size from it; 32 x
  // 32 pixels of 4 bytes make 4096.
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out{image.width, image.height, std::string(PNG_IMAGE_SIZE(image), '\0')};
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

const WindowEntry* AppContext::window(std::string_view label) const {
  // The pointer refers into `windows` and is valid as long as that vector is unchanged.
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

AppContext build_app_context(const AssetSet& assets) {
  WindowEntry bar;
  bar.label = "bar";
  bar.create = false;
  bar.url = "index.html";
  bar.title = "plivor";
  bar.width = 800;
  bar.height = 600;
  bar.resizable = false;
  bar.transparent = true;
  bar.visible = false;
  bar.decorations = false;
  bar.always_on_top = true;
  bar.skip_taskbar = true;
  bar.shadow = false;

  const std::string version_text(plivor::version_text);
  auto version = semver::SemVer::parse(version_text);
  // Throws because a malformed version is a build mistake, not a condition of the user's machine.
  if (!version) throw std::logic_error("the program version is not a semantic version: " + version.error());

  // The release feed's key; the private half signs releases outside this program.
  const std::string pubkey =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgM0YyNUZGMDc3MDJGRjdBNApSV1NrOXk5d0IvOGxQOC9qYmpY"
      "QkhzVTU0dDVkNkJIejRXRkpuU2Nmb2g0K0dMUW5MM3dFWW9kTwo=";

  std::optional<RgbaImage> icon;
  // The icon is optional: a missing, unreadable or differently sized favicon leaves it empty and
  // the build of the context goes on.
  if (auto favicon = assets.get("/favicon.png"))
    if (auto decoded = decode_png(*favicon); decoded && decoded->width == 32 && decoded->height == 32)
      icon = std::move(decoded);

  // Designated initializers must follow the member order of AppContext. The endpoint's inner
  // braces make a JSON array, the shape updater_config_from_context() looks for.
  return AppContext{
      .product_name = "plivor",
      .version_text = version_text,
      .version = *version,
      .identifier = std::string(app_identifier),
      .description = "A plugin bar for the desktop",
      .windows = {bar},
      .csp = default_content_security_policy(),
      .asset_scope_patterns = {"$HOME/.plivor/data/**/*", "$HOME/.plivor/cache/fonts/google/**/*"},
      .dev_url = "http://localhost:5173/",
      .front_end_dist = "../../shell/dist",
      .updater = {{"endpoints", {PLIVOR_UPDATE_FEED_URL}}, {"pubkey", pubkey}},
      .assets = assets,
      .window_icon = std::move(icon),
  };
}

}  // namespace plivor::app::context
