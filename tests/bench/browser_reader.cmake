# The browser reader against real browsers, run by hand through browser_reader.sh.
add_executable(pw_browser_reader_bench ${CMAKE_CURRENT_LIST_DIR}/browser_reader_bench.cpp)
target_link_libraries(pw_browser_reader_bench PRIVATE pw_platform_linux)
set_target_properties(pw_browser_reader_bench PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bench AUTOMOC OFF)
