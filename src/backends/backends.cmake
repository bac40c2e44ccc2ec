# The port back ends. kv_backend holds the job streams, the notices and the network core the two
# network back ends share; kv_portfeed the serial and parallel back ends.
add_library(kv_backend STATIC jobstream.cpp notices.cpp netfeed.cpp jobfeed.cpp sockfeed.cpp)
target_include_directories(kv_backend PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(kv_backend PUBLIC kv_client kv_boundedcopy kv_common kv_paths kv_nls)

add_library(kv_portfeed STATIC portfeed.cpp)
target_include_directories(kv_portfeed PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(kv_portfeed PUBLIC kv_boundedcopy kv_nls)

# jobfeed carries hooks of its own (its send hook reports 1).
add_library(kv_hooks_jobfeed OBJECT jobfeed_hooks.cpp ${PROJECT_SOURCE_DIR}/src/common/hooks_tool.cpp)
target_include_directories(kv_hooks_jobfeed PUBLIC "${PROJECT_SOURCE_DIR}/src")

kv_program(jobfeed SOURCES jobfeed_main.cpp LIBS kv_backend kv_hooks_jobfeed)
kv_program(sockfeed SOURCES sockfeed_main.cpp LIBS kv_backend kv_hooks_tool)
kv_program(ttyfeed SOURCES ttyfeed_main.cpp LIBS kv_portfeed kv_hooks_tool)
kv_program(lptfeed SOURCES lptfeed_main.cpp LIBS kv_portfeed kv_hooks_tool)
