# Shared support: containers, command runner, host utilities.
add_library(kv_common INTERFACE)
target_link_libraries(kv_common INTERFACE kv_paths)
