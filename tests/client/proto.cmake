kv_gtest(proto_wire_test wire_test.cpp LIBS kv_proto)
