# velquist_module(<name> [USES <unit>...] [LIBS <library>...]): the static
# library velquist_<name> of the folder src/<name>/, linked to the units it
# uses, the layers below the modules and, privately, the libraries it calls.
# velquist_layer(<name> USES ...) does the same for src/commands, src/plugins
# and src/lib. src/modules.cmake holds the calls.
function(_velquist_unit name folder)
  cmake_parse_arguments(PARSE_ARGV 2 _unit "" "" "USES;LIBS")
  set(_target velquist_${name})
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  list(TRANSFORM _unit_USES PREPEND velquist_ OUTPUT_VARIABLE _uses)
  if(_sources)
    add_library(${_target} STATIC ${_sources})
    target_link_libraries(${_target} PUBLIC ${_uses} velquist_shell velquist_platform velquist_core
      PRIVATE ${_unit_LIBS} velquist_warnings)
    velquist_precompile(${_target})
    velquist_batch_product_sources(${_target})
  else()
    add_library(${_target} INTERFACE)
    target_link_libraries(${_target} INTERFACE ${_uses} velquist_shell velquist_platform velquist_core)
  endif()
  set_property(GLOBAL APPEND PROPERTY VELQUIST_PRODUCT_UNITS ${_target})
endfunction()

function(velquist_module name)
  _velquist_unit(${name} ${name} ${ARGN})
endfunction()

function(velquist_layer name)
  _velquist_unit(${name} ${name} ${ARGN})
endfunction()
