# The build identity the program reports (start-up trace, set-up, capture
# environment): the revision is a release input; without one the checkout's
# commit when the program is built, else forty zeros.
set(VELQUIST_BUILD_REVISION "" CACHE STRING "Build revision, 40 hexadecimal digits")
set(VELQUIST_BUILD_MODE "release" CACHE STRING "Build mode the program reports")
if(NOT VELQUIST_BUILD_REVISION STREQUAL "")
  string(LENGTH "${VELQUIST_BUILD_REVISION}" _velquist_revision_length)
  if(NOT VELQUIST_BUILD_REVISION MATCHES "^[0-9a-fA-F]+$" OR NOT _velquist_revision_length EQUAL 40)
    message(FATAL_ERROR "VELQUIST_BUILD_REVISION must be 40 hexadecimal digits: ${VELQUIST_BUILD_REVISION}")
  endif()
endif()

# Global: the Windows resources (cmake/windows_resources.cmake) read it too.
set(VELQUIST_BUILD_REVISION_DIR ${CMAKE_BINARY_DIR}/generated/build_revision CACHE INTERNAL
  "Folder of the generated build revision header")
set(_velquist_revision_header ${VELQUIST_BUILD_REVISION_DIR}/velquist_build_revision.inc)
# Runs on every build; the header changes only with the revision.
add_custom_target(velquist_build_revision
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT=${_velquist_revision_header}
    -DREVISION=${VELQUIST_BUILD_REVISION} -DMODE=${VELQUIST_BUILD_MODE}
    -P ${PROJECT_SOURCE_DIR}/cmake/write_build_revision.cmake
  BYPRODUCTS ${_velquist_revision_header}
  COMMENT "Build revision"
  VERBATIM)

# Hands the identity to the one source file that reads it.
function(velquist_apply_build_identity target source)
  file(MAKE_DIRECTORY ${VELQUIST_BUILD_REVISION_DIR})
  set_property(SOURCE ${source} APPEND PROPERTY INCLUDE_DIRECTORIES ${VELQUIST_BUILD_REVISION_DIR})
  set_property(SOURCE ${source} APPEND PROPERTY OBJECT_DEPENDS ${_velquist_revision_header})
  add_dependencies(${target} velquist_build_revision)
endfunction()
