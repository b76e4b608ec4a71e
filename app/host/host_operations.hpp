// Arguments of the host's own operations (events, the settings window's size), decoded with the
// dispatcher's argument texts. Pure; any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace plivor::app::host {

// Events the host delivers itself. Pages may listen to them but never emit them.
inline constexpr std::string_view host_event_prefix = "plivor://";
// A file drag over a window's web view: {type, position: {x, y} in physical pixels, paths}.
inline constexpr std::string_view drag_drop_event = "plivor://drag-drop";

// X11 windows are at most this many pixels wide and high.
inline constexpr int max_window_extent = 32767;

struct WindowSize {
  int width = 0, height = 0;
};

// "invalid args `<key>` for command `<command>`: <why>", as the dispatcher words them.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view why);

std::expected<std::string, std::string> decode_text(const nlohmann::json& args, std::string_view key,
                                                    std::string_view command);
// An optional text: absent or null gives none.
std::expected<std::optional<std::string>, std::string> decode_optional_text(const nlohmann::json& args,
                                                                            std::string_view key,
                                                                            std::string_view command);
// `width` and `height`: integers from 1 to max_window_extent.
std::expected<WindowSize, std::string> decode_window_size(const nlohmann::json& args, std::string_view command);

// 1 to 128 letters, digits and "-", "/", ":", "_".
bool valid_event_name(std::string_view name);

}  // namespace plivor::app::host
