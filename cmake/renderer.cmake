# Builds the renderer (renderer/, an npm project) into this build directory and
# sets VELQUIST_RENDERER_DIST and VELQUIST_RENDERER_DIST_DEPENDS for the asset
# table. Each build directory keeps its own output, so parallel builds of one
# checkout never write the same folder.
set(_renderer_dir ${PROJECT_SOURCE_DIR}/renderer)
if(NOT EXISTS ${_renderer_dir}/package.json)
  return()
endif()
# A cross build embeds the renderer its Linux build made: the pages are the same.
if(CMAKE_CROSSCOMPILING)
  set(VELQUIST_RENDERER_DIST ${VELQUIST_HOST_BUILD_DIR}/renderer_dist)
  set(VELQUIST_RENDERER_DIST_DEPENDS ${VELQUIST_HOST_BUILD_DIR}/renderer_dist.stamp)
  return()
endif()
if(NOT EXISTS ${_renderer_dir}/node_modules)
  message(FATAL_ERROR "renderer/node_modules is missing: run scripts/setup first")
endif()
find_program(VELQUIST_NPM npm REQUIRED)

file(GLOB_RECURSE _renderer_inputs CONFIGURE_DEPENDS
  ${_renderer_dir}/src/*
  ${_renderer_dir}/public/*)
list(APPEND _renderer_inputs
  ${_renderer_dir}/index.html
  ${_renderer_dir}/main-light.html
  ${_renderer_dir}/package.json
  ${_renderer_dir}/package-lock.json
  ${_renderer_dir}/tsconfig.json
  ${_renderer_dir}/vite.config.ts)

# The renderer's list of native command names comes from the command table;
# it lives beside the renderer's sources (ignored by git) so that Vitest, run
# after a build, imports it as the renderer build does.
set(_renderer_command_names ${_renderer_dir}/src/core/nativeCommandNames.generated.ts)
add_custom_command(OUTPUT ${_renderer_command_names}
  COMMAND velquist_command_names_generator ${_renderer_command_names}
  DEPENDS velquist_command_names_generator
  COMMENT "Writing the renderer's command names from the command table"
  VERBATIM)
list(REMOVE_ITEM _renderer_inputs ${_renderer_command_names})
list(APPEND _renderer_inputs ${_renderer_command_names})

set(_renderer_out ${CMAKE_BINARY_DIR}/renderer_dist)
set(_renderer_stamp ${CMAKE_BINARY_DIR}/renderer_dist.stamp)
add_custom_command(OUTPUT ${_renderer_stamp}
  COMMAND ${CMAKE_COMMAND} -E env VELQUIST_RENDERER_OUT_DIR=${_renderer_out}
    ${VELQUIST_NPM} run --silent build
  COMMAND ${CMAKE_COMMAND} -E touch ${_renderer_stamp}
  WORKING_DIRECTORY ${_renderer_dir}
  DEPENDS ${_renderer_inputs}
  COMMENT "Building the renderer into ${_renderer_out}"
  VERBATIM)

set(VELQUIST_RENDERER_DIST ${_renderer_out})
set(VELQUIST_RENDERER_DIST_DEPENDS ${_renderer_stamp})
