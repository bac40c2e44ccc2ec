# kvterm as a whole program under its personality names, against the simulated server.
kv_gtest(e2e_kvterm_test SOURCES kvterm_test.cpp LIBS kv_nls kv_simserver_ctl)
add_dependencies(e2e_kvterm_test kvterm kvsimserver kv_data_ldd kv_data_ddd kv_data_pdd kv_catalogs)
