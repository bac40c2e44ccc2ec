kv_gtest(paths_test paths_test.cpp LIBS kv_paths)
