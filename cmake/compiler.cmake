find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Paths relative to the source tree, so another clone of the project reuses the cache;
  # the sloppiness lets it cache the precompiled headers and the files that use them. The
  # default 5 GB fills with a few clones' builds, and once the precompiled header's entry is
  # evicted every unit that reads it misses, so the cache is given room for several.
  set(_ccache_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=true
    CCACHE_MAXSIZE=16G
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_ccache_launcher})
  set(CMAKE_C_COMPILER_LAUNCHER ${_ccache_launcher})
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

# g++ collects its garbage each time a unit's heap grows past 128 MB and then
# past twice the last live size; most units peak at 200-700 MB, so each one
# paid for several collections (10-20 % of its time). With the first at 1 GB
# most never collect. The objects are the same; only the compiler's memory
# differs (the heaviest unit 550 -> 690 MB); the switches the objects record
# name the setting.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(--param=ggc-min-expand=100 --param=ggc-min-heapsize=1048576)
endif()

# Applied per target through velquist_warnings so dependency code keeps its own flags.
add_library(velquist_warnings INTERFACE)
target_compile_options(velquist_warnings INTERFACE
  -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused -Woverloaded-virtual
  -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
if(VELQUIST_WERROR)
  target_compile_options(velquist_warnings INTERFACE -Werror)
endif()

# Test code is not optimised: its objects cost about a fifth less to make
# than at -O1 (a tenth of the whole cold build), while the whole ctest ran 2 %
# longer, since what a test exercises runs in the product's libraries, which
# keep their optimisation. The test header holder takes it too, so its header
# stays usable by the test programs. The Windows test programs keep -O1: there
# unoptimised code brings its own std::type_info::operator==, which MinGW's
# static libstdc++ also defines, and the link fails.
if(CMAKE_CROSSCOMPILING)
  set(_velquist_test_level -O1)
else()
  set(_velquist_test_level -O0)
endif()
add_library(velquist_test_optimisation INTERFACE)
target_compile_options(velquist_test_optimisation INTERFACE
  $<$<CONFIG:RelWithDebInfo,Release>:${_velquist_test_level}>)

# Glob helper: each layer lists its folder's sources; CONFIGURE_DEPENDS picks up new files.
function(velquist_glob_sources out_var)
  file(GLOB _sources CONFIGURE_DEPENDS ${ARGN})
  set(${out_var} ${_sources} PARENT_SCOPE)
endfunction()

# Line tables only: backtraces and a debugger's stepping keep their functions
# and lines, while the compiler no longer writes the full type and variable
# information of every template each unit instantiates, which took about a
# third of every compile and most of each test program's size. A build for
# a debugger is the Debug configuration.
add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)

# lld links a test program about four times faster than the default linker
# (3.2 s -> 0.8 s for one of them), and each of the eighty programs is linked
# again whenever a library under it changes. Only the native build: the
# Windows programs keep the MinGW toolchain's own linker.
if(NOT CMAKE_CROSSCOMPILING AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  find_program(VELQUIST_LLD ld.lld)
  if(VELQUIST_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
