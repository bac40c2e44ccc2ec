# The menus and the menu actions, in process on a private Xvfb against the simulated server.
if(COMMAND kv_xui_test)
  kv_xui_test(xui_menus_test menus_test.cpp)
  target_link_libraries(xui_menus_test PRIVATE kv_simserver_ctl)
  add_dependencies(xui_menus_test kvsimserver)
endif()
