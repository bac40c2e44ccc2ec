# lsvtrprt and chvtrprt against the simulated management server.
kv_gtest(prttools_test SOURCES prttools_test.cpp LIBS kv_nls kv_simserver_ctl kv_snmpfix)
add_dependencies(prttools_test kvterm kvsimserver kv_catalogs)
