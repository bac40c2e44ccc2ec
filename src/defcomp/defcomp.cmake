# The definition compiler and the small libraries the print path shares with it.

# String routines for definitions and printer codes.
add_library(kv_defstr STATIC defstr.cpp)
target_include_directories(kv_defstr PUBLIC "${PROJECT_SOURCE_DIR}/src")

# Scanner, grammar, block checks and the command line of the compiler.
add_library(kv_defcomp STATIC scanner.cpp parser.cpp checks.cpp driver.cpp)
target_include_directories(kv_defcomp PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(kv_defcomp PUBLIC kv_defstr kv_toolmsg kv_nodewriter kv_nodes kv_common kv_nls kv_paths)

kv_program(defcomp SOURCES defcomp_main.cpp LIBS kv_defcomp kv_hooks_tool)
