# The X start, splash and About box, resources, fonts, small widgets, the browser-path dialog and
# the pixmap cache.
if(COMMAND kv_xui_test)
  kv_xui_test(xui_start_test xstart_test.cpp classify_test.cpp)
  kv_xui_test(xui_resources_test resources_test.cpp widgets_test.cpp)
  kv_xui_test(xui_pixmap_test pixmap_test.cpp browser_test.cpp)
endif()
if(TARGET kestrovane AND TARGET kv_xharness)
  # kestrovane as a whole program against the simulated server.
  kv_gtest(xui_kestrovane_test SOURCES kestrovane_e2e_test.cpp LIBS kv_xharness kv_nls kv_simserver_ctl)
  add_dependencies(xui_kestrovane_test kestrovane kvsimserver kv_data_ldd kv_data_ddd kv_data_pdd kv_data_printers
    kv_catalogs kv_data_xresources)
endif()
