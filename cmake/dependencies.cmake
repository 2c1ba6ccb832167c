if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows_dependencies.cmake)
  return()
endif()
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
find_package(CURL REQUIRED)
# The image codecs (PNG, JPEG); the stand-in desktop's glyphs (FreeType) and
# screen grabs (PNG).
find_package(PNG REQUIRED)
# The stand-in's screen grabs: libdeflate's vectorised Adler-32 and CRC-32 (a
# tenth of zlib's time on a full screen).
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
# The zip reader's deflate and CRC-32, and its bzip2, LZMA, xz and Zstandard
# entries.
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
find_package(LibLZMA REQUIRED)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
find_package(JPEG REQUIRED)
find_package(Freetype REQUIRED)
# The stand-in's language detector and the composition of its input.
pkg_check_modules(EXTTEXTCAT REQUIRED IMPORTED_TARGET libexttextcat)
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
# The stand-in OCR engine.
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
# The QR decoder: zxing-cpp, the maintained C++ port of ZXing.
pkg_check_modules(ZXING REQUIRED IMPORTED_TARGET zxing)
if(VELQUIST_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(VELQUIST_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  # The log benchmark's floor: a well-known asynchronous logger.
  find_package(spdlog REQUIRED)
endif()
