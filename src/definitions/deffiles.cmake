# Definition files, printer-type table, graphical layouts, status model, printer records and
# selection.
add_library(kv_deffiles STATIC def_file.cpp fullgui.cpp panel_model.cpp printer_addr.cpp selection.cpp
            status_model.cpp)
target_include_directories(kv_deffiles PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(kv_deffiles PUBLIC kv_nodes kv_common kv_nls kv_paths)
