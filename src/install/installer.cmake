# The LP spooler commands, the virtual device and queue installer and BOOTP entries.
add_library(kv_install STATIC spooler.cpp installer.cpp bootp.cpp)
target_include_directories(kv_install PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(kv_install PUBLIC kv_fields kv_nodes kv_common kv_nls kv_paths)
