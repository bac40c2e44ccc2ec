# The transport program, and the bounded copy it shares with the back ends.
add_library(kv_boundedcopy STATIC transport_strcpy.cpp)
target_include_directories(kv_boundedcopy PUBLIC "${PROJECT_SOURCE_DIR}/src")

add_library(kv_transport STATIC transport.cpp)
target_include_directories(kv_transport PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(kv_transport PUBLIC kv_codelookup kv_optfile kv_jobio kv_boundedcopy kv_fields kv_nodes kv_paths kv_nls)

kv_program(transport SOURCES transport_main.cpp LIBS kv_transport kv_hooks_tool)
