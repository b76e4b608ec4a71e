# plivor_embed_texts(<out_var> SYMBOL <namespace>::<name> DIR <folder>)
# Generates one .cpp defining `extern const std::span<const plivor::mcp::EmbeddedText> <name>`:
# every *.txt file of <folder> as {name without .txt, bytes}, the bytes exactly as stored.
# Regenerated whenever a file of the folder changes (re-run CMake after adding one).
set(PLIVOR_EMBED_TEXTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_texts_run.cmake)

function(plivor_embed_texts out_var)
  cmake_parse_arguments(E "" "SYMBOL;DIR" "" ${ARGN})
  file(GLOB files CONFIGURE_DEPENDS ${E_DIR}/*.txt)
  list(SORT files)
  string(REPLACE "::" "_" stem ${E_SYMBOL})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${stem}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DDIR=${E_DIR} -DOUTPUT=${out} -DSYMBOL=${E_SYMBOL} -P ${PLIVOR_EMBED_TEXTS_SCRIPT}
    DEPENDS ${files} ${PLIVOR_EMBED_TEXTS_SCRIPT}
    COMMENT "Embedding the texts of ${E_DIR}" VERBATIM)
  set(${out_var} ${${out_var}} ${out} PARENT_SCOPE)
endfunction()
