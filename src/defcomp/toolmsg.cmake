# Message output of the command-line tools (also declared with the compiler's libraries).
if(NOT TARGET kv_toolmsg)
  add_library(kv_toolmsg STATIC toolmsg.cpp)
  target_include_directories(kv_toolmsg PUBLIC "${PROJECT_SOURCE_DIR}/src")
endif()
