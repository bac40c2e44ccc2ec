# Field values by tag and edit state, character classes and fixed-point values, named validators
# and the flash-file check, the option list and tag files.
add_library(kv_fields STATIC fields.cpp charclass.cpp validators.cpp flashfile.cpp options.cpp tagfile.cpp)
target_include_directories(kv_fields PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(kv_fields PUBLIC kv_nodes kv_common kv_nls kv_paths)
