# The tag dictionary and tag/value coding.
add_library(kv_tdd STATIC tdd.cpp)
target_include_directories(kv_tdd PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(kv_tdd PUBLIC kv_proto kv_nls)
