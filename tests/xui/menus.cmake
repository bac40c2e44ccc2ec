# The menus and the menu actions, in process on a private Xvfb against the simulated server.
if(COMMAND kv_xui_test)
  kv_xui_test(xui_menus_test menus_test.cpp)
  target_link_libraries(xui_menus_test PRIVATE kv_simserver_ctl)
  add_dependencies(xui_menus_test kvsimserver)
endif()
if(TARGET kestrovane AND TARGET kv_xharness)
  # kestrovane as a whole program: its menus picked under xdotool.
  kv_gtest(xui_menus_e2e_test SOURCES menus_e2e_test.cpp LIBS kv_xharness kv_nls kv_simserver_ctl)
  add_dependencies(xui_menus_e2e_test kestrovane kvsimserver kv_data_ldd kv_data_ddd kv_data_pdd kv_data_printers
    kv_catalogs kv_data_xresources)
endif()
