# The operator-panel window and the Find Printer dialog.
target_sources(kv_xui PRIVATE panel_window.cpp find_printer.cpp)
