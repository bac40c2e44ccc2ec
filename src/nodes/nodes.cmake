# The node model: constructors, destructors, copies, dumps and the node file reader.
add_library(kv_nodes STATIC node.cpp host.cpp copy.cpp dump.cpp node_file.cpp)
target_include_directories(kv_nodes PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(kv_nodes PUBLIC kv_tdd kv_proto kv_common kv_nls)
