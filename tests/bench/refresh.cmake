# The one-refresh program timed by refresh_vs_xdotool.sh; a benchmark tool, not part of the
# program folder and not a test (ctest does not run it).
add_executable(pw_refresh_once ${CMAKE_CURRENT_LIST_DIR}/refresh_once.cpp)
target_link_libraries(pw_refresh_once PRIVATE pw_platform_linux pw_core Qt6::Core)
set_target_properties(pw_refresh_once PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bench AUTOMOC OFF)
