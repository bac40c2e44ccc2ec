# Loading whole fleets of printers through the client library, the reply dispatcher and the
# printer lists against the simulated server: the shared loader (also used by bench/client) and
# its tests, among them the soak under loss, duplication and reordering.
if(TARGET kv_simserver_ctl)
  add_library(kv_fleet_load STATIC fleet_load.cpp)
  target_include_directories(kv_fleet_load PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests/support")
  target_link_libraries(kv_fleet_load PUBLIC kv_printerlist kv_admin kv_admin_actions kv_client)

  kv_gtest(client_fleet_test SOURCES fleet_test.cpp
    LIBS kv_fleet_load kv_simserver_ctl kv_admin_switch kv_printerlist kv_admin kv_admin_actions)
  add_dependencies(client_fleet_test kvsimserver)
endif()
