# Messages: the built-in table, catalog access and safe formatting.
add_library(kv_nls STATIC nls.cpp format.cpp msg_modules.cpp)
target_include_directories(kv_nls PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(kv_nls PUBLIC kv_paths)
