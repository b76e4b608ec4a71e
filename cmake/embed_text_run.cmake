# Script mode: writes OUTPUT, a C++ source defining SYMBOL as a string_view over INPUT's bytes.
# The bytes go in as hexadecimal escapes split into short literals, so no content (quotes,
# backslashes, a raw-string delimiter) can ever break the generated code.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
# 64 bytes per line: 256 characters of escapes.
string(REGEX REPLACE "(................................................................................................................................................................................................................................................................)" "\\1\"\n\"" body "${escaped}")
string(REGEX MATCH "^(.*)::([^:]+)$" _ ${SYMBOL})
set(ns ${CMAKE_MATCH_1})
set(name ${CMAKE_MATCH_2})
math(EXPR size "${hex_length} / 2")
file(WRITE ${OUTPUT}.tmp "// Generated from ${INPUT}; do not edit.
#pragma GCC diagnostic ignored \"-Woverlength-strings\"
#include <string_view>
namespace ${ns} {
namespace {
constexpr char ${name}_bytes[] =
\"${body}\";
}  // namespace
extern const std::string_view ${name};
const std::string_view ${name}{${name}_bytes, ${size}};
}  // namespace ${ns}
")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
