# Shared support: containers, command runner, host utilities, rights test, description file.
kv_test_program(kv_print_root SOURCES print_root.cpp LIBS kv_paths)
kv_gtest(common_test
  SOURCES lists_test.cpp runner_test.cpp host_test.cpp desc_test.cpp rights_test.cpp
  LIBS kv_common)
add_dependencies(common_test kv_print_root)
