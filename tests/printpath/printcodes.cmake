kv_gtest(escapes_test SOURCES escapes_test.cpp LIBS kv_printcodes)
