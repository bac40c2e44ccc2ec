# Wire primitives, datagram header and the protocol trace stream, with the shared data types of
# the client library (adapter addresses, printer entries, events, tag definitions and values).
# The node model and the print path use these without the transport.
add_library(kv_proto STATIC wire.cpp header.cpp trace.cpp)
target_include_directories(kv_proto PUBLIC "${PROJECT_SOURCE_DIR}/src")
