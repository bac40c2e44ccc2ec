# The application core: option tables, personalities, start-up, display switch and navigation.
kv_gtest(appcore_test SOURCES appcore_options_test.cpp appcore_startup_test.cpp appcore_navigation_test.cpp help_test.cpp
  LIBS kv_admin_switch kv_admin kv_admin_actions kv_nodewriter)
