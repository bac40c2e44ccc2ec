# The transport program, its shell quoting and the bounded copy.
kv_gtest(printpath_transport_test SOURCES transport_test.cpp LIBS kv_lpscript kv_transport kv_boundedcopy)
add_dependencies(printpath_transport_test kv_printpath_stage)
