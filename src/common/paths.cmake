# The installation root and outside paths: below everything else.
add_library(kv_paths STATIC paths.cpp)
target_include_directories(kv_paths PUBLIC "${PROJECT_SOURCE_DIR}/src")
