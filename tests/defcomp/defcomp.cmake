# The definition compiler: scanner, grammar, checks, the program and the installed definitions.
kv_gtest(defcomp_test
  SOURCES strings_test.cpp scanner_test.cpp compile_test.cpp data_test.cpp driver_test.cpp
  LIBS kv_defcomp kv_nodes)
# The program and the installed definitions are what several cases run and read.
add_dependencies(defcomp_test defcomp kv_data_pdd kv_data_ddd)
