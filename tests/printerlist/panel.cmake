# Pushed operator-panel updates through the reply dispatcher.
kv_gtest(printerlist_panel_test SOURCES printerlist_panel_test.cpp
  LIBS kv_printerlist kv_admin_switch kv_admin kv_admin_actions)
target_include_directories(printerlist_panel_test PRIVATE "${PROJECT_SOURCE_DIR}/tests/admin")
