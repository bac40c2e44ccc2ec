# The libraries that call the hooks are named here so that the test hooks come after them.
kv_gtest(nodes_model_test node_test.cpp copy_test.cpp node_file_test.cpp
  LIBS kv_nodes kv_nodewriter kv_tdd kv_client kv_common kv_nls)
