# The character-only build: its display switch, the empty X entry points, and kvterm.
add_library(kv_charonly OBJECT charonly_switch.cpp charonly_xentry.cpp)
target_include_directories(kv_charonly PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(kv_charonly PUBLIC kv_admin)
add_library(kv_hooks_charonly OBJECT charonly_hooks.cpp)
target_include_directories(kv_hooks_charonly PUBLIC "${PROJECT_SOURCE_DIR}/src")

kv_program(kvterm SOURCES kvterm_main.cpp
  LIBS kv_hooks_admin kv_hooks_charonly kv_charonly kv_charui kv_printerlist kv_admin kv_admin_actions)

# The personalities are started by program name. Without the X build the staged installation
# carries kvterm under every name.
set(kv_personalities kestrovane lsvtrprt chvtrprt vtrprt mkvtrdev chvtrdev lsvtrdev rmvtrdev
  mkvtrque chvtrque lsvtrque rmvtrque mkbootp)
if(NOT TARGET kestrovane)
  foreach(p ${kv_personalities})
    add_custom_command(TARGET kvterm POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E create_symlink kvterm "${KV_STAGE_BIN}/${p}" VERBATIM)
    install(CODE "execute_process(COMMAND ${CMAKE_COMMAND} -E create_symlink kvterm
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/usr/kestrovane/bin/${p}\")")
  endforeach()
endif()
