# The client printer list, its dispatcher and the printer-list utilities.
kv_gtest(printerlist_test SOURCES printerlist_test.cpp printerlist_engine_test.cpp
  LIBS kv_printerlist kv_admin_switch kv_admin kv_admin_actions)
target_include_directories(printerlist_test PRIVATE "${PROJECT_SOURCE_DIR}/tests/admin")
