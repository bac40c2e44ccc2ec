# The administration program's spine: start-up, personalities and tool options, the display
# state and command-line printer, the navigation engine and the message display.
add_library(kv_admin STATIC startup.cpp personality.cpp options.cpp display.cpp navigation.cpp help.cpp
  hooks_admin_core.cpp)
target_include_directories(kv_admin PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(kv_admin PUBLIC kv_admin_actions kv_client kv_deffiles kv_fields kv_nodes
  kv_common kv_nls kv_paths kv_proto)

# The display switch of the full build (X and character front ends); an object library, as the
# core calls it.
add_library(kv_admin_switch OBJECT display_switch.cpp)
target_link_libraries(kv_admin_switch PUBLIC kv_admin)

# The administration program's hooks; the full build adds the X-aware view and timer hooks.
add_library(kv_hooks_admin OBJECT hooks_admin.cpp)
target_include_directories(kv_hooks_admin PUBLIC "${PROJECT_SOURCE_DIR}/src")
add_library(kv_hooks_admin_x OBJECT display_hooks.cpp)
target_include_directories(kv_hooks_admin_x PUBLIC "${PROJECT_SOURCE_DIR}/src")

# The registered actions of the screen tree, with the flows that drive the installer.
add_library(kv_admin_actions STATIC actions.cpp)
target_include_directories(kv_admin_actions PUBLIC "${PROJECT_SOURCE_DIR}/src")
# The actions also drive the navigation engine and display of kv_admin, which links this library;
# a program that runs actions links kv_admin.
target_link_libraries(kv_admin_actions PUBLIC kv_install kv_fields kv_nodes kv_common kv_nls kv_paths)
