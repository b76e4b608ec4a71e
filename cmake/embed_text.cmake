# plivor_embed_text(<out_var> SYMBOL <namespace>::<name> FILE <path>)
# Generates a .cpp that defines `extern const std::string_view <name>` holding the file's bytes,
# regenerated whenever the file changes. Appends the generated source to <out_var>.
set(PLIVOR_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_text_run.cmake)

function(plivor_embed_text out_var)
  cmake_parse_arguments(E "" "SYMBOL;FILE" "" ${ARGN})
  string(REPLACE "::" "_" stem ${E_SYMBOL})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${stem}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${E_FILE} -DOUTPUT=${out} -DSYMBOL=${E_SYMBOL} -P ${PLIVOR_EMBED_SCRIPT}
    DEPENDS ${E_FILE} ${PLIVOR_EMBED_SCRIPT}
    COMMENT "Embedding ${E_FILE}" VERBATIM)
  set(${out_var} ${${out_var}} ${out} PARENT_SCOPE)
endfunction()
