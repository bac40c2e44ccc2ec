# The registered device and queue actions, driving the installer against the recording spooler.
kv_gtest(admin_actions_test SOURCES actions_test.cpp
  LIBS kv_admin_actions kv_admin kv_admin_switch kv_fakelp)
target_include_directories(admin_actions_test PRIVATE "${PROJECT_SOURCE_DIR}/tests/install")
add_dependencies(admin_actions_test kv_data_ldd kv_data_ddd kv_data_pdd)
