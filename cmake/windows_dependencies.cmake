# Dependencies of the Windows cross build. Libraries come from the prefixes
# scripts/windows-deps builds from Debian's sources (VELQUIST_WINDOWS_DEPS), fmt
# among them (as on Linux, a compiled library: header-only, every unit compiled
# its implementation again); header-only libraries from Debian's own headers,
# each linked alone into one folder so nothing else of the Linux /usr/include
# is visible.
set(VELQUIST_WINDOWS_DEPS "" CACHE STRING "Dependency prefixes built for Windows, ';'-separated")
if(NOT VELQUIST_WINDOWS_DEPS)
  message(FATAL_ERROR "VELQUIST_WINDOWS_DEPS is empty: build through scripts/build-windows")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${VELQUIST_WINDOWS_DEPS})

# The Windows version the program targets, and the lean Windows headers.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)

set(_headers ${CMAKE_BINARY_DIR}/debian-headers)
file(MAKE_DIRECTORY ${_headers})
foreach(_entry nlohmann boost)
  if(NOT EXISTS ${_headers}/${_entry})
    file(CREATE_LINK /usr/include/${_entry} ${_headers}/${_entry} SYMBOLIC)
  endif()
endforeach()

find_package(Threads REQUIRED)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${_headers})

find_package(fmt REQUIRED CONFIG)

# Boost.Asio on Windows sits on Winsock.
add_library(Boost::boost INTERFACE IMPORTED)
target_include_directories(Boost::boost SYSTEM INTERFACE ${_headers})
target_link_libraries(Boost::boost INTERFACE ws2_32 mswsock)

find_package(SQLite3 REQUIRED)

find_package(PkgConfig REQUIRED)
set(_pkg_config_dirs "")
foreach(_prefix ${VELQUIST_WINDOWS_DEPS})
  list(APPEND _pkg_config_dirs ${_prefix}/lib/pkgconfig)
endforeach()
string(REPLACE ";" ":" _pkg_config_path "${_pkg_config_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${_pkg_config_path}")
set(ENV{PKG_CONFIG_PATH} "")
# Static libraries: the common part is named, since only Requires.private names it.
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec libbrotlicommon)

# The image codecs: libpng over Debian's mingw zlib, and libjpeg-turbo; the
# zip reader's deflate and CRC-32 over the same zlib.
# zlib's static archive, not its import library: a library given by its full
# path escapes -static, and zlib1.dll is no part of Windows.
set(ZLIB_USE_STATIC_LIBS ON)
foreach(_cached ZLIB_LIBRARY ZLIB_LIBRARY_RELEASE)
  if(${_cached} MATCHES "\\.dll\\.a$")
    unset(${_cached} CACHE)
  endif()
endforeach()
find_package(ZLIB REQUIRED)
# The zip reader's other methods, static: liblzma's header declares its
# functions imported from a DLL unless told otherwise.
find_package(BZip2 REQUIRED)
find_package(LibLZMA REQUIRED)
set_property(TARGET LibLZMA::LibLZMA APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS LZMA_API_STATIC)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
# The QR decoder, as on Linux.
pkg_check_modules(ZXING REQUIRED IMPORTED_TARGET zxing)

# No libcurl: on Windows the HTTP port is WinHTTP.

if(VELQUIST_BUILD_TESTS)
  find_package(GTest REQUIRED CONFIG)
endif()
