# Menu tables, the menu actions, the printer-selection dialogs, the tool launches and the file
# selection box's search procedures.
target_sources(kv_xui PRIVATE menus.cpp launch.cpp file_search.cpp)
