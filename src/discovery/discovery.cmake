# The network printer discovery tool: search targets, the sweep and its event loop, the probes,
# NPA over UDP, the printer table and database file, UPDATE mode and the compiled MIB loader.
find_library(KV_NETSNMP_LIB netsnmp REQUIRED)
add_library(kv_discovery STATIC alloc.cpp targets.cpp table.cpp cmib.cpp npa.cpp probe.cpp sweep.cpp update.cpp
            options.cpp snmp_setup.cpp dbfile.cpp)
target_include_directories(kv_discovery PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(kv_discovery PUBLIC kv_client kv_nls kv_paths ${KV_NETSNMP_LIB})
kv_program(quorvel SOURCES quorvel_main.cpp LIBS kv_discovery kv_hooks_tool)
