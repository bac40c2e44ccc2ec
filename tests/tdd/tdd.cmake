# The libraries that call the hooks are named here so that the test hooks come after them.
kv_gtest(tdd_coding_test tdd_test.cpp LIBS kv_tdd kv_client kv_common kv_nls)
