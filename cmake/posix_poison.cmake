# POSIX headers that mingw happens to ship: product code built for Windows must
# reach the system through the ports in src/platform/, never through these.
# Each is replaced, for the product's own targets only, by a header that stops
# the build with the reason.
function(velquist_poison_posix_headers)
  set(_poison ${CMAKE_BINARY_DIR}/posix-poison)
  foreach(_header unistd.h dirent.h fcntl.h sys/mman.h sys/wait.h sys/stat.h sys/select.h)
    set(_text "#error \"<${_header}> is a POSIX header; use a port in src/platform/\"\n")
    if(EXISTS ${_poison}/${_header})
      file(READ ${_poison}/${_header} _old)
    else()
      set(_old "")
    endif()
    if(NOT _old STREQUAL _text)
      file(WRITE ${_poison}/${_header} "${_text}")
    endif()
  endforeach()
  foreach(_target ${ARGN})
    target_include_directories(${_target} BEFORE PRIVATE ${_poison})
  endforeach()
endfunction()
