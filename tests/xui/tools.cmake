# Every tool personality of kestrovane as a whole program under a private Xvfb: the staged binary
# with a preloaded widget spy, typed into and clicked through xdotool.
if(COMMAND kv_xui_test AND TARGET kestrovane)
  add_library(kv_widget_spy MODULE widget_spy.cpp)
  target_link_libraries(kv_widget_spy PRIVATE kv_xlibs dl)
  set_target_properties(kv_widget_spy PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${KV_TEST_BIN}")
  kv_xui_test(xui_tools_x_test tools_x_test.cpp tools_help_test.cpp)
  target_link_libraries(xui_tools_x_test PRIVATE kv_lpscript kv_fakelp kv_simserver_ctl kv_snmpfix kv_nls)
  target_include_directories(xui_tools_x_test PRIVATE "${PROJECT_SOURCE_DIR}/tests/support/snmpfix")
  target_compile_definitions(xui_tools_x_test PRIVATE KV_WIDGET_SPY_LIB="$<TARGET_FILE:kv_widget_spy>")
  add_dependencies(xui_tools_x_test kestrovane kv_widget_spy kvsimserver kvterm kv_data_ldd kv_data_ddd
    kv_data_pdd kv_data_help kv_printpath_stage)
endif()
