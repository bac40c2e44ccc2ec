# The operator-panel window and the Find Printer dialog against the simulated server, in process
# on a private Xvfb.
if(COMMAND kv_xui_test)
  kv_xui_test(xui_panel_test panel_test.cpp)
  target_link_libraries(xui_panel_test PRIVATE kv_simserver_ctl)
  add_dependencies(xui_panel_test kvsimserver)
  kv_xui_test(xui_find_printer_test find_printer_test.cpp)
  target_link_libraries(xui_find_printer_test PRIVATE kv_simserver_ctl)
  add_dependencies(xui_find_printer_test kvsimserver)
endif()
