# kestrovane as a whole program on a private Xvfb against the simulated server.
if(TARGET kestrovane AND TARGET kv_xharness)
  kv_gtest(e2e_xui_main_test SOURCES xui_main_test.cpp LIBS kv_xharness kv_simserver_ctl kv_snmpfix)
  target_include_directories(e2e_xui_main_test PRIVATE "${PROJECT_SOURCE_DIR}/tests/support/snmpfix")
  add_dependencies(e2e_xui_main_test kestrovane kvsimserver kv_data_printers kv_data_ldd kv_data_ddd kv_data_pdd
    kv_catalogs)
endif()
