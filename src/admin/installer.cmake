# The LP spooler commands, the virtual device and queue installer, BOOTP entries and the
# registered actions that drive them.
add_library(kv_admin_actions STATIC spooler.cpp installer.cpp bootp.cpp actions.cpp)
target_include_directories(kv_admin_actions PUBLIC "${PROJECT_SOURCE_DIR}/src")
# The actions also drive the navigation engine and display of kv_admin, which links this library;
# a program that runs actions links kv_admin.
target_link_libraries(kv_admin_actions PUBLIC kv_fields kv_nodes kv_common kv_nls kv_paths)
