# The client's printer list, its reply dispatcher, the printer-list utilities, the printer
# options and the engines of the printer tools.
add_library(kv_printerlist STATIC printerlist.cpp plutil.cpp prtengine.cpp tagmenu.cpp prtactions.cpp)
target_include_directories(kv_printerlist PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(kv_printerlist PUBLIC kv_admin kv_deffiles kv_proto kv_client kv_fields kv_nodes kv_nls kv_tdd)
