# The client printer list, its dispatcher and the printer-list utilities.
kv_gtest(printerlist_test SOURCES printerlist_test.cpp printerlist_engine_test.cpp tagmenu_test.cpp screens_test.cpp prtactions_test.cpp
  LIBS kv_printerlist kv_admin_switch kv_admin kv_admin_actions)
target_include_directories(printerlist_test PRIVATE "${PROJECT_SOURCE_DIR}/tests/admin")
add_dependencies(printerlist_test kv_data_ldd kv_data_ddd kv_data_pdd kv_data_help)
