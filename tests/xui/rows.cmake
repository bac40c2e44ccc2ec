# The printer list, the protocol timer and the GUI action table without a display.
if(TARGET kv_xui_rows)
  kv_gtest(xui_rows_test SOURCES rows_test.cpp LIBS kv_xui_rows kv_admin_switch kv_admin kv_admin_actions)
  target_include_directories(xui_rows_test PRIVATE "${PROJECT_SOURCE_DIR}/tests/admin")
endif()
