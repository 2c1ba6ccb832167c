# The only test unit that knows this clone's paths; see test_locations.h.
add_library(velquist_test_locations STATIC support/test_locations.cpp)
target_compile_definitions(velquist_test_locations PRIVATE
  VELQUIST_TEST_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
  VELQUIST_BINARY_DIR="${PROJECT_BINARY_DIR}")
target_include_directories(velquist_test_locations PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(velquist_test_locations PRIVATE velquist_warnings)
