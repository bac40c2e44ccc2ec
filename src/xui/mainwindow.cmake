# The main window, its printer rows, status line and protocol timer.
# The list logic builds without the toolkit, so its tests need no display.
add_library(kv_xui_rows STATIC rows.cpp poll.cpp)
target_include_directories(kv_xui_rows PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(kv_xui_rows PUBLIC kv_printerlist kv_admin kv_client kv_deffiles kv_nls kv_common)
target_sources(kv_xui PRIVATE mainwindow.cpp)
target_link_libraries(kv_xui PUBLIC kv_xui_rows)
