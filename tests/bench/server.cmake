# The load generator of server_vs_nginx.sh; a benchmark tool, not part of the program folder
# and not a test (ctest does not run it).
add_executable(pw_server_load ${CMAKE_CURRENT_LIST_DIR}/server_load.cpp)
target_link_libraries(pw_server_load PRIVATE Threads::Threads)
set_target_properties(pw_server_load PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bench AUTOMOC OFF)

# The mixed load of server_stores.sh (SQLite against PostgreSQL, one and two server processes).
add_executable(pw_server_stores_load ${CMAKE_CURRENT_LIST_DIR}/server_stores_load.cpp)
target_link_libraries(pw_server_stores_load PRIVATE Threads::Threads)
set_target_properties(pw_server_stores_load PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bench AUTOMOC OFF)
