# The Motif front end under private Xvfb servers.
if(TARGET kv_xui AND TARGET kv_xharness)
  # kv_xui_test(NAME SOURCES...): a test binary of the front end.
  function(kv_xui_test name)
    kv_gtest(${name} SOURCES ${ARGN} LIBS kv_xui kv_xharness kv_admin_switch)
    # The core and its actions call each other.
    target_link_libraries(${name} PRIVATE "$<LINK_GROUP:RESCAN,kv_admin,kv_admin_actions>")
    target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
    add_dependencies(${name} kv_data_printers kv_catalogs)
  endfunction()
  kv_xui_test(xui_start_test xstart_test.cpp)
endif()
