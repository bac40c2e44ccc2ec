# Menu tables, the menu actions, the printer-selection dialogs and the tool launches.
target_sources(kv_xui PRIVATE menus.cpp launch.cpp)
