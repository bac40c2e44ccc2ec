# The column measurement of menus and choice lists, linked by both front ends.
add_library(kv_charui_measure STATIC measure.cpp)
target_include_directories(kv_charui_measure PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(kv_charui_measure PUBLIC kv_nodes kv_nls)
target_link_libraries(kv_charui PUBLIC kv_charui_measure)
