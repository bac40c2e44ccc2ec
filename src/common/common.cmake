# Shared support: containers, command runner, host utilities.
add_library(kv_common STATIC lists.cpp runner.cpp host.cpp desc.cpp fileio.cpp)
target_include_directories(kv_common PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(kv_common PUBLIC kv_paths kv_nls)
