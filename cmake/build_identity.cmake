# The build identity the program reports (start-up trace, set-up): the
# revision is a release input; without one the checkout's commit at configure
# time, else forty zeros.
set(VELQUIST_BUILD_REVISION "" CACHE STRING "Build revision, 40 hexadecimal digits")
set(VELQUIST_BUILD_MODE "release" CACHE STRING "Build mode the program reports")
if(VELQUIST_BUILD_REVISION STREQUAL "")
  execute_process(COMMAND git rev-parse HEAD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE _velquist_head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _velquist_git)
  if(_velquist_git EQUAL 0 AND _velquist_head MATCHES "^[0-9a-f]+$")
    set(_velquist_revision ${_velquist_head})
  else()
    string(REPEAT "0" 40 _velquist_revision)
  endif()
else()
  set(_velquist_revision ${VELQUIST_BUILD_REVISION})
endif()
string(LENGTH "${_velquist_revision}" _velquist_revision_length)
if(NOT _velquist_revision MATCHES "^[0-9a-fA-F]+$" OR NOT _velquist_revision_length EQUAL 40)
  message(FATAL_ERROR "VELQUIST_BUILD_REVISION must be 40 hexadecimal digits: ${_velquist_revision}")
endif()

# Hands the identity to the one source file that reads it.
function(velquist_apply_build_identity source)
  set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS
    "VELQUIST_BUILD_REVISION=\"${_velquist_revision}\""
    "VELQUIST_BUILD_MODE=\"${VELQUIST_BUILD_MODE}\"")
endfunction()
