# Build helpers shared by every area. Each area of core/ and app/ is its own static library
# (plivor_<area>), so one area's tests build and run without the others.

set(PLIVOR_WARNINGS -Wall -Wextra -Wpedantic)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Areas silence g++-only false positives by name; clang need not hear about them.
  list(APPEND PLIVOR_WARNINGS -Wno-unknown-warning-option)
endif()
if(PLIVOR_WERROR)
  list(APPEND PLIVOR_WARNINGS -Werror)
endif()

add_library(plivor_options INTERFACE)
target_compile_options(plivor_options INTERFACE ${PLIVOR_WARNINGS})
target_include_directories(plivor_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_definitions(plivor_options INTERFACE BOOST_ASIO_NO_DEPRECATED)
# Only tests and development tools know the source tree, through plivor::source_dir(): one
# generated source holds the path, so no other object depends on where the checkout lives.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/source_dir.cpp @ONLY CONTENT [=[
#include "tools/source_dir/source_dir.hpp"

namespace plivor {

const char* source_dir() { return R"plivor(@PROJECT_SOURCE_DIR@)plivor"; }

}  // namespace plivor
]=])
add_library(plivor_source_dir STATIC ${PROJECT_BINARY_DIR}/generated/source_dir.cpp)
target_link_libraries(plivor_source_dir PRIVATE plivor_options)

find_program(PLIVOR_CCACHE ccache)
if(PLIVOR_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${PLIVOR_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${PLIVOR_CCACHE})
endif()
if(PLIVOR_SANITIZE)
  target_compile_options(plivor_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  # The sanitizers' check data makes every executable carry millions of relative relocations;
  # as a position-dependent executable it starts in two thirds of the time, and the tests start
  # the programs thousands of times.
  target_link_options(plivor_options INTERFACE -fsanitize=address,undefined
    $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()
if(PLIVOR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "PLIVOR_FUZZ needs clang with libFuzzer (the fuzz preset uses clang++-19)")
  endif()
  # Coverage on everything, so libFuzzer sees the paths inside the libraries, not only in the
  # fuzz targets; the targets alone link libFuzzer's main.
  target_compile_options(plivor_options INTERFACE -fsanitize=fuzzer-no-link)
  target_link_options(plivor_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
target_link_libraries(plivor_options INTERFACE Threads::Threads)
# -pthread on every source (it defines _REENTRANT), as the toolkit's and SDL's flags give it to
# some: the precompiled headers are read only by sources with the macros they were made with.
target_compile_options(plivor_options INTERFACE -pthread)

# Precompiled headers: most sources read the same standard headers, nlohmann/json and Asio, and
# every test reads GoogleTest; each source parsed them anew. One set for the libraries and one for
# the tests, each compiled once and reused by every target of its kind (their flags differ only in
# warnings and in macros these headers do not read). Not in the fuzz build (clang).
option(PLIVOR_PCH "Compile the shared headers once (precompiled headers)" ON)
if(PLIVOR_FUZZ)
  set(PLIVOR_PCH OFF)
endif()
set(PLIVOR_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <deque>
  <expected> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set> <span>
  <string> <string_view> <system_error> <thread> <utility> <variant> <vector>
  <nlohmann/json.hpp>
  <boost/asio/any_io_executor.hpp> <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp>
  <boost/asio/detached.hpp> <boost/asio/io_context.hpp> <boost/asio/this_coro.hpp>
  <boost/asio/use_awaitable.hpp> <boost/asio/experimental/awaitable_operators.hpp>)
if(PLIVOR_PCH)
  # ccache caches a source that reads a precompiled header only when it sees the header's use in
  # the preprocessed text (build_env.sh sets the sloppiness it needs).
  target_compile_options(plivor_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
  # A source whose macros do not match the header set reads the headers as text: slower, still
  # right, and the warning says why.
  target_compile_options(plivor_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-error=invalid-pch>)
  file(WRITE ${PROJECT_BINARY_DIR}/pch/empty.cpp "// The precompiled headers' own translation unit.\n")
  add_library(plivor_pch STATIC ${PROJECT_BINARY_DIR}/pch/empty.cpp)
  target_link_libraries(plivor_pch PRIVATE plivor_options nlohmann_json::nlohmann_json Boost::headers)
  target_precompile_headers(plivor_pch PRIVATE ${PLIVOR_PCH_HEADERS})
  add_library(plivor_test_pch STATIC ${PROJECT_BINARY_DIR}/pch/empty.cpp)
  target_link_libraries(plivor_test_pch PRIVATE plivor_options plivor_source_dir nlohmann_json::nlohmann_json
    Boost::headers GTest::gmock GTest::gtest)
  target_precompile_headers(plivor_test_pch PRIVATE ${PLIVOR_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
endif()

# plivor_use_pch(<target> [TEST]): the target's C++ sources read the shared precompiled headers.
function(plivor_use_pch target)
  cmake_parse_arguments(P "TEST" "" "" ${ARGN})
  if(NOT PLIVOR_PCH)
    return()
  endif()
  if(P_TEST)
    target_precompile_headers(${target} REUSE_FROM plivor_test_pch)
  else()
    target_precompile_headers(${target} REUSE_FROM plivor_pch)
  endif()
endfunction()

# Unity batches: a target's sources are compiled a few at a time as one translation unit, so the
# templates they share (json, Asio's coroutines, GoogleTest) are instantiated and instrumented
# once a batch rather than once a source. The batch files name their sources relative to the
# checkout, so the compiler cache serves them to any clone. A source with its own compile
# properties, or marked SKIP_UNITY_BUILD_INCLUSION, is compiled alone.
option(PLIVOR_UNITY "Compile each target's sources in batches" ON)
set(PLIVOR_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")
include(${CMAKE_CURRENT_LIST_DIR}/unity_alone.cmake)
if(PLIVOR_FUZZ)
  set(PLIVOR_UNITY OFF)
endif()
function(plivor_unity target)
  if(NOT PLIVOR_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(batched "")
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE abs)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${abs} NORMALIZE in_tree)
    if(NOT in_tree OR abs MATCHES "^${PROJECT_BINARY_DIR}/")
      continue()
    endif()
    get_source_file_property(skip ${src} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(defs ${src} COMPILE_DEFINITIONS)
    get_source_file_property(opts ${src} COMPILE_OPTIONS)
    cmake_path(RELATIVE_PATH abs BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE rel)
    if(skip OR defs OR opts OR rel IN_LIST PLIVOR_UNITY_ALONE)
      continue()
    endif()
    list(APPEND batched ${src})
  endforeach()
  list(LENGTH batched count)
  if(count LESS 2)
    return()
  endif()
  set(index 0)
  set(batch_files "")
  while(index LESS count)
    math(EXPR batch "${index} / ${PLIVOR_UNITY_BATCH}")
    set(text "// Generated: one unity batch of ${target}.\n")
    set(members "")
    math(EXPR last "${index} + ${PLIVOR_UNITY_BATCH} - 1")
    if(last GREATER_EQUAL count)
      math(EXPR last "${count} - 1")
    endif()
    foreach(i RANGE ${index} ${last})
      list(GET batched ${i} src)
      cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE abs)
      cmake_path(RELATIVE_PATH abs BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE rel)
      string(APPEND text "#include \"${rel}\"\n")
      list(APPEND members ${src})
    endforeach()
    list(LENGTH members n)
    math(EXPR index "${index} + ${n}")
    set(file ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${batch}.cpp)
    set(old "")
    if(EXISTS ${file})
      file(READ ${file} old)
    endif()
    if(NOT old STREQUAL text)
      file(WRITE ${file} "${text}")
    endif()
    list(APPEND batch_files ${file})
  endwhile()
  # Taken out of this target only: another target may compile the same source on its own.
  list(REMOVE_ITEM sources ${batched})
  set_property(TARGET ${target} PROPERTY SOURCES ${sources})
  # A coroutine's frame type counts as declared in a header once its source is included, and g++
  # then warns that it has internal linkage; in a batch that is expected.
  set_source_files_properties(${batch_files} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
  target_sources(${target} PRIVATE ${batch_files})
endfunction()

# plivor_area(<name> SOURCES ... [DEPS ...])
# Defines the static library plivor_<name>; DEPS are other targets it links publicly.
function(plivor_area name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(plivor_${name} STATIC ${A_SOURCES})
  target_link_libraries(plivor_${name} PUBLIC plivor_options ${A_DEPS})
  plivor_use_pch(plivor_${name})
  # Deferred to the folder's end, so properties set on sources after this call are seen.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL plivor_unity [[plivor_${name}]])")
  set_property(GLOBAL APPEND PROPERTY PLIVOR_AREAS plivor_${name})
endfunction()

# plivor_test(<name> SOURCES ... [LIBS ...] [LABEL unit|xvfb] [TIMEOUT s] [XVFB])
# One GoogleTest executable, registered with CTest under its label. XVFB runs it inside its
# own virtual X server.
function(plivor_test name)
  cmake_parse_arguments(T "XVFB" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE plivor_options plivor_source_dir ${T_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  plivor_use_pch(${name} TEST)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL plivor_unity [[${name}]])")
  if(T_XVFB)
    add_test(NAME ${name} COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/xvfb_run.sh -s "-screen 0 1920x1080x24" $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "PLIVOR_SOURCE_DIR=${PROJECT_SOURCE_DIR};PLIVOR_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()

# plivor_benchmark(<name> SOURCES ... [LIBS ...] [TESTED]): built with PLIVOR_BENCHMARKS, never
# run by CTest; TESTED builds it in every configuration, for a test that runs it briefly.
function(plivor_benchmark name)
  cmake_parse_arguments(B "TESTED" "" "SOURCES;LIBS" ${ARGN})
  if(NOT PLIVOR_BENCHMARKS AND NOT B_TESTED)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE plivor_options plivor_source_dir ${B_LIBS} benchmark::benchmark)
endfunction()

# plivor_fuzz(<name> SOURCE file SEEDS dir [LIBS ...])
# The source defines LLVMFuzzerTestOneInput. With PLIVOR_FUZZ it is a libFuzzer binary; else it is
# linked with a replayer that runs every seed once, as a CTest test under the sanitizers.
function(plivor_fuzz name)
  cmake_parse_arguments(F "" "SOURCE;SEEDS" "LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCE})
  target_link_libraries(${name} PRIVATE plivor_options plivor_source_dir ${F_LIBS})
  if(PLIVOR_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY PLIVOR_FUZZ_TARGETS "${name}|${F_SEEDS}")
  else()
    target_link_libraries(${name} PRIVATE plivor_fuzz_replay)
    add_test(NAME ${name} COMMAND ${name} ${F_SEEDS})
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 120)
  endif()
endfunction()

# With PLIVOR_FUZZ, once every folder is read: fuzz-targets.txt in the build folder lists each
# fuzz target's executable and seed folder, for tools/fuzz/run.sh.
function(plivor_write_fuzz_list)
  get_property(targets GLOBAL PROPERTY PLIVOR_FUZZ_TARGETS)
  set(lines "")
  foreach(entry ${targets})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 seeds)
    string(APPEND lines "$<TARGET_FILE:${name}> ${seeds}\n")
  endforeach()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzz-targets.txt CONTENT "${lines}")
endfunction()
if(PLIVOR_FUZZ)
  cmake_language(DEFER CALL plivor_write_fuzz_list)
endif()

# Adds every direct subfolder of the current folder that has a CMakeLists.txt.
function(plivor_add_areas)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
