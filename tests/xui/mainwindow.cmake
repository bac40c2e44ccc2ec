# The management window against the simulated server, in process on a private Xvfb.
if(COMMAND kv_xui_test)
  kv_xui_test(xui_mainwindow_test mainwindow_test.cpp)
  target_link_libraries(xui_mainwindow_test PRIVATE kv_simserver_ctl)
  add_dependencies(xui_mainwindow_test kvsimserver)
endif()
