// The one SHA-256 of the program, as the store, the themes and the font cache write digests:
// 64 lower-case hexadecimal digits. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace plivor::hash {

std::string sha256_hex(std::string_view bytes);

}  // namespace plivor::hash
