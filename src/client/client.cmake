# The management-server client library: control packets, the reliable transport,
# sessions and the select loop.
add_library(kv_client STATIC io.cpp transport.cpp response.cpp)
target_include_directories(kv_client PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(kv_client PUBLIC kv_proto kv_nls kv_common)
