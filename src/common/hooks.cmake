# The hook versions of the command-line programs (messages on standard error, the rest empty).
add_library(kv_hooks_tool OBJECT hooks_tool.cpp hooks_tool_polling.cpp)
target_include_directories(kv_hooks_tool PUBLIC "${PROJECT_SOURCE_DIR}/src")
