# Script mode: writes OUTPUT, a C++ source defining SYMBOL as a sorted table over DIR's *.txt
# files. Bytes go in as hexadecimal escapes, so no content can break the generated code.
file(GLOB files ${DIR}/*.txt)
list(SORT files)
string(REGEX MATCH "^(.*)::([^:]+)$" _ ${SYMBOL})
set(ns ${CMAKE_MATCH_1})
set(name ${CMAKE_MATCH_2})
set(body "")
set(table "")
set(index 0)
foreach(file ${files})
  get_filename_component(key ${file} NAME_WLE)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  # 32 bytes per line: 128 characters of escapes.
  string(REGEX REPLACE "(................................................................................................................................)" "\\1\"\n\"" escaped "${escaped}")
  string(APPEND body "constexpr char text_${index}[] =\n\"${escaped}\";\n")
  string(APPEND table "    {\"${key}\", {text_${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from ${DIR}; do not edit.
#pragma GCC diagnostic ignored \"-Woverlength-strings\"
#include <array>
#include <span>
#include \"core/mcp/catalogue/resource_texts.hpp\"
namespace ${ns} {
namespace {
${body}
const std::array<plivor::mcp::EmbeddedText, ${index}> table{{
${table}}};
}  // namespace
extern const std::span<const plivor::mcp::EmbeddedText> ${name};
const std::span<const plivor::mcp::EmbeddedText> ${name}{table};
}  // namespace ${ns}
")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
