// The secret in the embed server's one route: 24 bytes from the system's secure random source as
// 32 characters of base64url without padding. Drawn anew at every start; never stored or logged.
// Any thread.
#pragma once

#include <expected>
#include <string>

namespace plivor::embed {

inline constexpr std::size_t kTokenBytes = 24;

// The error is the random source's own text.
std::expected<std::string, std::string> make_path_token();

}  // namespace plivor::embed
