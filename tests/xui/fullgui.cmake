# The graphical printer view and its actions, in process on a private Xvfb against the simulated
# server.
if(COMMAND kv_xui_test)
  kv_xui_test(xui_fullgui_test fullgui_test.cpp)
  target_link_libraries(xui_fullgui_test PRIVATE kv_simserver_ctl ${CMAKE_DL_LIBS})
  add_dependencies(xui_fullgui_test kvsimserver)
endif()
