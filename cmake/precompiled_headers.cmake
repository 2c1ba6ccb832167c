# Every translation unit reads nlohmann/json, fmt and the same standard
# headers; they are parsed once for the product and once for the tests, into
# a precompiled header each target reuses.
#
# A precompiled header keeps the template instantiations its inline functions
# asked for, and every unit that reads it does them again. nlohmann/json's two
# string literals (`_json`, `_json_pointer`, which the product never writes)
# ask for the whole parser of nlohmann::json: about 0.35 s of every unit's
# ~0.9 s of reading the header. The header is precompiled from a copy of
# nlohmann/json.hpp whose literals are declared only (same include guard, so
# a unit's own include of it adds nothing); a literal used anyway fails the
# link (an undefined reference to the operator). A version whose literals read otherwise is
# precompiled as it is.
function(_velquist_json_header out_var)
  set(${out_var} <nlohmann/json.hpp> PARENT_SCOPE)
  get_target_property(_dirs nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
  foreach(_dir ${_dirs})
    if(EXISTS ${_dir}/nlohmann/json.hpp)
      set(_source ${_dir}/nlohmann/json.hpp)
      break()
    endif()
  endforeach()
  if(NOT _source)
    return()
  endif()
  file(READ ${_source} _text)
  set(_declared ${_text})
  foreach(_literal
      "nlohmann::json operator \"\" _json(const char* s, std::size_t n)\n{\n    return nlohmann::json::parse(s, s + n);\n}"
      "nlohmann::json::json_pointer operator \"\" _json_pointer(const char* s, std::size_t n)\n{\n    return nlohmann::json::json_pointer(std::string(s, n));\n}")
    string(FIND "${_declared}" "${_literal}" _at)
    if(_at EQUAL -1)
      return()
    endif()
    string(REGEX REPLACE "\n{\n.*$" ";" _declaration "${_literal}")
    string(REPLACE "${_literal}" "${_declaration}" _declared "${_declared}")
  endforeach()
  set(_copy ${CMAKE_BINARY_DIR}/generated/precompiled/nlohmann_json.hpp)
  set(_old "")
  if(EXISTS ${_copy})
    file(READ ${_copy} _old)
  endif()
  if(NOT _old STREQUAL _declared)
    file(WRITE ${_copy} "${_declared}")
  endif()
  set(${out_var} ${_copy} PARENT_SCOPE)
endfunction()
_velquist_json_header(_velquist_json_header_file)

set(VELQUIST_PRECOMPILED_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstdint> <filesystem> <functional> <map> <memory>
  <mutex> <optional> <string> <string_view> <thread> <utility> <vector>
  <fmt/format.h> ${_velquist_json_header_file})
# GoogleTest only: one test file uses gmock's matchers and includes them itself,
# while gmock in the header cost every test unit its inline functions' work.
set(VELQUIST_TEST_PRECOMPILED_HEADERS ${VELQUIST_PRECOMPILED_HEADERS} <gtest/gtest.h>)

option(VELQUIST_PRECOMPILE_HEADERS "Precompile the common headers" ON)

# With the standard headers precompiled, g++ 12 reports the std::string copies
# it inlines from them as out of bounds (false reports that name libstdc++'s
# char_traits; g++ 13 no longer makes them). The fuzz targets, built with
# clang and the address sanitizer, still check bounds at run time.
if(VELQUIST_PRECOMPILE_HEADERS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
    AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(velquist_warnings INTERFACE
    -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endif()

# The holder of one precompiled header: an empty object library compiled with
# the flags every user of it has (a user with other flags would be refused by
# -Winvalid-pch, which -Werror turns into a failed build).
function(_velquist_header_holder name headers)
  set(_anchor ${CMAKE_BINARY_DIR}/generated/${name}.cpp)
  if(NOT EXISTS ${_anchor})
    file(WRITE ${_anchor} "// Holds the precompiled header of ${name}.\n")
  endif()
  add_library(${name} OBJECT ${_anchor})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE nlohmann_json::nlohmann_json fmt::fmt Boost::boost
    Threads::Threads velquist_warnings ${ARGN})
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

function(velquist_precompile target)
  if(NOT VELQUIST_PRECOMPILE_HEADERS)
    return()
  endif()
  if(NOT TARGET velquist_precompiled_headers)
    _velquist_header_holder(velquist_precompiled_headers "${VELQUIST_PRECOMPILED_HEADERS}")
  endif()
  target_precompile_headers(${target} REUSE_FROM velquist_precompiled_headers)
endfunction()

function(velquist_precompile_tests target)
  if(NOT VELQUIST_PRECOMPILE_HEADERS)
    return()
  endif()
  if(NOT TARGET velquist_test_precompiled_headers)
    _velquist_header_holder(velquist_test_precompiled_headers "${VELQUIST_TEST_PRECOMPILED_HEADERS}"
      GTest::gtest GTest::gmock velquist_test_optimisation)
  endif()
  target_precompile_headers(${target} REUSE_FROM velquist_test_precompiled_headers)
endfunction()
