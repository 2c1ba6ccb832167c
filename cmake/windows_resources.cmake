# The Windows resources of both programs: the application manifest, the
# program icon (the one the renderer ships) and version information from the
# build identity, compiled by windres from resources/windows/program.rc.in.
enable_language(RC)

# The version is the configuration's, kept in one place in the sources.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/application_context/app_configuration.h _velquist_version_line
  REGEX "app_version = \"[0-9]+\\.[0-9]+\\.[0-9]+\"")
if(NOT _velquist_version_line MATCHES "\"([0-9]+)\\.([0-9]+)\\.([0-9]+)\"")
  message(FATAL_ERROR "no app_version in src/application_context/app_configuration.h")
endif()
set(_velquist_version "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
set(_velquist_version_commas "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")

# velquist_windows_resources(<target> <file name> <description> [ICON <ico>])
function(velquist_windows_resources target file_name description)
  cmake_parse_arguments(_res "" "ICON" "" ${ARGN})
  set(VELQUIST_RESOURCE_FILE_NAME ${file_name})
  set(VELQUIST_RESOURCE_INTERNAL_NAME ${target})
  set(VELQUIST_RESOURCE_DESCRIPTION ${description})
  set(VELQUIST_RESOURCE_VERSION ${_velquist_version})
  set(VELQUIST_RESOURCE_VERSION_COMMAS ${_velquist_version_commas})
  set(VELQUIST_RESOURCE_MANIFEST ${PROJECT_SOURCE_DIR}/resources/windows/program.manifest)
  set(VELQUIST_RESOURCE_ICON_LINE "")
  set(_depends ${VELQUIST_RESOURCE_MANIFEST})
  if(_res_ICON)
    # The icon the shell shows for the file and the windows' default one.
    set(VELQUIST_RESOURCE_ICON_LINE "1 ICON \"${_res_ICON}\"")
    list(APPEND _depends ${_res_ICON})
  endif()
  set(_rc ${CMAKE_BINARY_DIR}/generated/resources/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/resources/windows/program.rc.in ${_rc} @ONLY)
  # Source properties belong to the folder of the target that compiles the file.
  set_property(SOURCE ${_rc} TARGET_DIRECTORY ${target} APPEND PROPERTY INCLUDE_DIRECTORIES
    ${VELQUIST_BUILD_REVISION_DIR})
  set_property(SOURCE ${_rc} TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS ${_depends}
    ${VELQUIST_BUILD_REVISION_DIR}/velquist_build_revision.inc)
  target_sources(${target} PRIVATE ${_rc})
  add_dependencies(${target} velquist_build_revision)
  if(_res_ICON)
    add_dependencies(${target} velquist_windows_icon)
  endif()
endfunction()

# The icon in the sizes the shell asks for at its scale factors (16 to 40 for
# small icons, 48 and 64 for lists, 256 for large views), made from the
# renderer's app icon by the host tool, the same bytes each build.
set(VELQUIST_WINDOWS_ICON_SIZES 16 20 24 32 40 48 64 256)
set(_velquist_icon ${CMAKE_BINARY_DIR}/generated/resources/velquist.ico)
add_custom_command(OUTPUT ${_velquist_icon}
  COMMAND velquist_icon_generator ${PROJECT_SOURCE_DIR}/renderer/public/app-icon.png ${_velquist_icon}
    ${VELQUIST_WINDOWS_ICON_SIZES}
  DEPENDS velquist_icon_generator ${PROJECT_SOURCE_DIR}/renderer/public/app-icon.png
  COMMENT "Making the Windows icon"
  VERBATIM)
add_custom_target(velquist_windows_icon DEPENDS ${_velquist_icon})

velquist_windows_resources(velquist velquist.exe "Vel Quist" ICON ${_velquist_icon})
velquist_windows_resources(velquist_installer_lifecycle_helper velquist_installer_lifecycle_helper.exe
  "Vel Quist installer lifecycle helper" ICON ${_velquist_icon})
