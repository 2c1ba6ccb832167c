# The product libraries compile their files in batches too (see
# unity_tests.cmake): a batch reads the headers its files share once.
# -DVELQUIST_UNITY_PRODUCT=OFF compiles every file alone.
#
# A batch is one translation unit, so what one file keeps to itself reaches
# the files after it: its anonymous-namespace and `static` names, its
# file-scope `using` declarations and its macros. Two files of one library
# that define the same internal name either fail to compile together or, as
# overloads, could silently call each other's. Such a file, and one that
# keeps a `using namespace` or a macro at file scope, is renamed apart or
# compiles alone: src/unity_alone.cmake lists those, and scripts/unity_check
# (run by scripts/test) fails on a clash the list misses.
option(VELQUIST_UNITY_PRODUCT "Compile each product library's files in batches" ON)
set(VELQUIST_UNITY_PRODUCT_BATCH 8 CACHE STRING "Files per batch of a product library")

include(${PROJECT_SOURCE_DIR}/src/unity_alone.cmake)
list(TRANSFORM VELQUIST_UNITY_ALONE PREPEND ${PROJECT_SOURCE_DIR}/src/)

# Called in the folder that made the target (source properties are per folder).
function(velquist_batch_product_sources target)
  if(NOT VELQUIST_UNITY_PRODUCT)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON
    UNITY_BUILD_BATCH_SIZE ${VELQUIST_UNITY_PRODUCT_BATCH})
  # g++ takes a batch's files for headers and warns of each class that holds a
  # type of the file's anonymous namespace, which only a header could share.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  get_target_property(_sources ${target} SOURCES)
  foreach(_source ${_sources})
    if(_source IN_LIST VELQUIST_UNITY_ALONE)
      set_source_files_properties(${_source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
