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

// The settings window never gets smaller than this, however the page asks.
inline constexpr WindowSize min_settings_size{640, 480};
WindowSize settings_size_floor(WindowSize size);

// The eight edges a window can be resized from, in the order of GdkWindowEdge.
enum class ResizeEdge { north_west, north, north_east, west, east, south_west, south, south_east };
// `direction` as the page names it ("North", "SouthEast", ...).
std::expected<ResizeEdge, std::string> decode_resize_edge(const nlohmann::json& args, std::string_view command);
// `button`: the pressed mouse button, 1 to 5 (absent: 1).
std::expected<unsigned, std::string> decode_button(const nlohmann::json& args, std::string_view command);

// 1 to 128 letters, digits and "-", "/", ":", "_".
bool valid_event_name(std::string_view name);

}  // namespace plivor::app::host
