# The node file writer that the compiler builds on.
add_library(kv_nodewriter STATIC node_writer.cpp)
target_include_directories(kv_nodewriter PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(kv_nodewriter PUBLIC kv_nodes kv_toolmsg)
