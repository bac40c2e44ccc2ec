# Wire primitives and the shared data types of the client library (adapter addresses, printer
# entries, events, tag definitions and values).
add_library(kv_proto STATIC wire.cpp)
target_include_directories(kv_proto PUBLIC "${PROJECT_SOURCE_DIR}/src")
