# The typist of keyhook_cpu.sh; a benchmark tool, not a test (ctest does not run it).
add_executable(pw_type_keys ${CMAKE_CURRENT_LIST_DIR}/type_keys.cpp)
target_include_directories(pw_type_keys PRIVATE ${X11_INCLUDE_DIR})
target_link_libraries(pw_type_keys PRIVATE ${X11_LIBRARIES} ${X11_Xtst_LIB})
set_target_properties(pw_type_keys PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bench AUTOMOC OFF)
