// The web-view runtime check before any window exists: the installed WebKitGTK's version as a
// four-part text, compared with the minimum the application context names (none today).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace plivor::app::lifecycle {

inline constexpr std::string_view runtime_check_target = "plivor::platform::windows::runtime";

using FourPartVersion = std::array<std::uint32_t, 4>;

// Exactly four '.'-separated parts, each an optional '+' and decimal digits up to 2^32-1.
std::optional<FourPartVersion> parse_four_part_version(std::string_view text);

// The installed runtime's version text, or the reason it could not be read.
using RuntimeVersionQuery = std::function<std::expected<std::string, std::string>()>;
// WebKitGTK's "major.minor.micro.0".
std::expected<std::string, std::string> query_webkit_version();

// Shows the text in a modal error box captioned "plivor" and waits for OK.
using ErrorBox = std::function<void(const std::string& text)>;
void show_gtk_error_box(const std::string& text);

// Success, or the error that ends start-up (the box shown first when the catalog has its text).
std::expected<void, std::string> ensure_web_runtime(const std::filesystem::path& data_dir, std::string_view language,
                                                    std::optional<std::string_view> minimum,
                                                    const RuntimeVersionQuery& query, const ErrorBox& box);

}  // namespace plivor::app::lifecycle
